/*
 * Sits between Beast's WebSocket layer and the TCP stream: reads drain the saved prefix before
 * they reach the socket, while writes go straight through. The read position has no lock, so reads
 * must not overlap. Beast finds the teardown functions at the end by argument-dependent lookup and
 * uses them to close the wrapped socket.
 */
#pragma once

// A stream that first hands out bytes already read from its socket, then reads the socket: the
// WebSocket frames a client sent in the same packet as its upgrade request.

#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <string>

namespace netdetail {

class PrefixedStream {
  public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;

    // Takes over both the stream and the bytes. With an empty prefix, reads go to the socket from
    // the start.
    PrefixedStream(next_layer_type next, std::string prefix)
        : next_(std::move(next)), prefix_(std::move(prefix)) {}

    next_layer_type& next_layer() { return next_; }
    const next_layer_type& next_layer() const { return next_; }
    executor_type get_executor() { return next_.get_executor(); }

    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        // A read is served from the prefix or the socket, not both. With 10 saved bytes and a
        // 4-byte buffer, reads give 4, 4 and 2, then turn to the socket.
        if (used_ < prefix_.size()) {
            const std::size_t count = boost::asio::buffer_copy(
                buffers, boost::asio::buffer(prefix_.data() + used_, prefix_.size() - used_));
            used_ += count;
            // Frees the memory, as the stream may live long after; 0 against an empty prefix keeps
            // later reads on the socket.
            if (used_ == prefix_.size()) {
                prefix_.clear();
                prefix_.shrink_to_fit();
                used_ = 0;
            }
            // Posted, because an asynchronous read must not call its handler before it returns;
            // calling it directly could also recurse through the whole prefix.
            boost::asio::post(get_executor(),
                              boost::beast::bind_front_handler(std::forward<Handler>(handler),
                                                               boost::beast::error_code(), count));
            return;
        }
        next_.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

  private:
    next_layer_type next_;
    std::string prefix_;
    std::size_t used_ = 0;
};

inline void teardown(boost::beast::role_type role, PrefixedStream& stream, boost::beast::error_code& ec) {
    using boost::beast::websocket::teardown;
    // Passes the bare socket, for which Beast has its own overload; it has none for this wrapper.
    teardown(role, stream.next_layer().socket(), ec);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, PrefixedStream& stream, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer().socket(), std::forward<Handler>(handler));
}

} // namespace netdetail
