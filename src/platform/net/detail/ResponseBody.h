#pragma once

// The body type the server writes every response with: bytes in memory, or a stretch of an open
// file read in chunks as the socket takes them (a big movie never sits in memory whole).

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace netdetail {

// An open file descriptor, closed on destruction.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileHandle() { reset(); }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct ResponseBody {
    struct value_type {
        std::shared_ptr<const std::string> memory;
        FileHandle file;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    static std::uint64_t size(const value_type& body) { return body.length; }

    class writer {
      public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(boost::beast::error_code& ec) {
            position_ = body_.offset;
            remaining_ = body_.length;
            ec = {};
        }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
            ec = {};
            if (remaining_ == 0)
                return boost::none;
            if (!body_.file.isOpen()) {
                const auto* data = body_.memory->data() + position_;
                const auto count = static_cast<std::size_t>(remaining_);
                position_ += remaining_;
                remaining_ = 0;
                return {{const_buffers_type(data, count), false}};
            }
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kChunk));
            if (!chunk_)
                chunk_ = std::make_unique<char[]>(kChunk);
            ssize_t got;
            do {
                got = ::pread(body_.file.get(), chunk_.get(), want, static_cast<off_t>(position_));
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                ec = boost::beast::error_code(errno, boost::system::system_category());
                return boost::none;
            }
            if (got == 0) {
                // The file shrank under us: the promised length can no longer be sent.
                ec = boost::asio::error::eof;
                return boost::none;
            }
            position_ += static_cast<std::uint64_t>(got);
            remaining_ -= static_cast<std::uint64_t>(got);
            return {{const_buffers_type(chunk_.get(), static_cast<std::size_t>(got)), remaining_ > 0}};
        }

      private:
        static constexpr std::size_t kChunk = 64 * 1024;
        value_type& body_;
        std::uint64_t position_ = 0;
        std::uint64_t remaining_ = 0;
        std::unique_ptr<char[]> chunk_;
    };
};

} // namespace netdetail
