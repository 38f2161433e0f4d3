#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

// The wiring check reads a hook struct's members from the struct itself: each member (a
// std::function, a pointer, or a part with its own `operator bool`) is a wire, named as it is
// declared, so a member added later is checked without being listed anywhere else. A hook struct
// is a plain aggregate of 1 to 16 members.
namespace wirecheck {

namespace detail {

// Converts to any member type, so counting the initialisers an aggregate takes counts its members.
struct AnyMember {
    template <class T> operator T() const;
};

template <class T, class... Taken> consteval std::size_t memberCount() {
    if constexpr (requires { T{Taken{}..., AnyMember{}}; })
        return memberCount<T, Taken..., AnyMember>();
    else
        return sizeof...(Taken);
}

#define FD_WIRES_TIE(...)                                                                                    \
    {                                                                                                        \
        auto& [__VA_ARGS__] = hooks;                                                                         \
        return std::tie(__VA_ARGS__);                                                                        \
    }

// The members of `hooks` as a tuple of references.
template <class T> constexpr auto members(T& hooks) {
    constexpr std::size_t n = memberCount<std::remove_const_t<T>>();
    static_assert(n > 0 && n <= 16, "a hook struct is an aggregate of 1 to 16 members");
    if constexpr (n == 1)
        FD_WIRES_TIE(a)
    else if constexpr (n == 2)
        FD_WIRES_TIE(a, b)
    else if constexpr (n == 3)
        FD_WIRES_TIE(a, b, c)
    else if constexpr (n == 4)
        FD_WIRES_TIE(a, b, c, d)
    else if constexpr (n == 5)
        FD_WIRES_TIE(a, b, c, d, e)
    else if constexpr (n == 6)
        FD_WIRES_TIE(a, b, c, d, e, f)
    else if constexpr (n == 7)
        FD_WIRES_TIE(a, b, c, d, e, f, g)
    else if constexpr (n == 8)
        FD_WIRES_TIE(a, b, c, d, e, f, g, h)
    else if constexpr (n == 9)
        FD_WIRES_TIE(a, b, c, d, e, f, g, h, i)
    else if constexpr (n == 10)
        FD_WIRES_TIE(a, b, c, d, e, f, g, h, i, j)
    else if constexpr (n == 11)
        FD_WIRES_TIE(a, b, c, d, e, f, g, h, i, j, k)
    else if constexpr (n == 12)
        FD_WIRES_TIE(a, b, c, d, e, f, g, h, i, j, k, l)
    else if constexpr (n == 13)
        FD_WIRES_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m)
    else if constexpr (n == 14)
        FD_WIRES_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, o)
    else if constexpr (n == 15)
        FD_WIRES_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, o, p)
    else
        FD_WIRES_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q)
}
#undef FD_WIRES_TIE

// Never defined: only the addresses of its members are taken, at compile time.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wundefined-var-template"
#endif
template <class T> extern T declared;

template <class T> struct MemberAddress { const T* address; };

// The compiler's name of this function spells the member: "...declared<Hooks>.Hooks::name)}..."
// (GCC) or "...{&declared.name}]" (Clang).
template <auto Address> consteval std::string_view spelledAddress() {
    return __PRETTY_FUNCTION__;
}

consteval std::string_view lastIdentifierBefore(std::string_view text, std::size_t end) {
    while (end > 0 && (text[end - 1] == ')' || text[end - 1] == ' '))
        --end;
    std::size_t begin = end;
    while (begin > 0) {
        const char c = text[begin - 1];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            break;
        --begin;
    }
    return text.substr(begin, end - begin);
}

template <class T, std::size_t I> consteval std::string_view memberName() {
    constexpr std::string_view spelled =
        spelledAddress<MemberAddress<std::remove_cvref_t<decltype(std::get<I>(members(declared<T>)))>>{
            &std::get<I>(members(declared<T>))}>();
    constexpr std::size_t at = spelled.find("declared");
    static_assert(at != std::string_view::npos, "the compiler spells member addresses differently");
    return lastIdentifierBefore(spelled, spelled.find('}', at));
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

} // namespace detail

// The number of wires of a hook struct.
template <class T> consteval std::size_t count() {
    return detail::memberCount<T>();
}

// The names of a hook struct's members, in declaration order.
template <class T> QStringList names() {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return QStringList{QString::fromLatin1(detail::memberName<T, I>().data(),
                                               qsizetype(detail::memberName<T, I>().size()))...};
    }
    (std::make_index_sequence<count<T>()>());
}

// The members of `hooks` that are unset, each as "<owner>.<member>". A member that is itself a
// hook struct (an aggregate) is read member by member ("<owner>.<member>.<its member>").
template <class T> QStringList unset(const QString& owner, const T& hooks) {
    QStringList out;
    const QStringList memberNames = names<T>();
    qsizetype index = 0;
    const auto check = [&](const auto& member) {
        const QString name = owner + u'.' + memberNames[index++];
        using Member = std::remove_cvref_t<decltype(member)>;
        if constexpr (std::is_aggregate_v<Member>)
            out.append(unset(name, member));
        else if (!member)
            out.append(name);
    };
    std::apply([&](const auto&... member) { (check(member), ...); }, detail::members(hooks));
    return out;
}

} // namespace wirecheck
