/*
 * Holds either a value or an Error in one variant, index 0 for the value and index 1 for the
 * error. Callers test ok() or the bool conversion first, then read the matching side.
 */
#pragma once

#include "platform/foundation/Error.h"

#include <cassert>
#include <utility>
#include <variant>

// A value or the Error that stopped it being made. Small stand-in for std::expected (C++23).
//   Result<QImage> r = ImageCodec::decode(bytes);
//   if (!r) { show(r.error()); return; }
//   use(*r);
template <class T> class Result {
  public:
    // Both constructors are implicit, so a function can return a T or an Error directly.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        // With asserts compiled out, std::get still throws std::bad_variant_access on the wrong
        // side.
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    // The reference points into the expiring Result, so move from it within the same expression.
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

    // Copies the held value, since the Result is const here.
    T valueOr(T fallback) const& { return ok() ? std::get<0>(state_) : std::move(fallback); }

  private:
    std::variant<T, Error> state_;
};
