#pragma once

// The body type the server writes every response with. Beast writes the bytes in memory; a
// stretch of an open file is left to the connection, which sends it with sendfile after the
// header (a big movie never passes through memory).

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
            if (remaining_ == 0 || !body_.memory)
                return boost::none; // a file body is the connection's to send
            const auto* data = body_.memory->data() + position_;
            const auto count = static_cast<std::size_t>(remaining_);
            position_ += remaining_;
            remaining_ = 0;
            return {{const_buffers_type(data, count), false}};
        }

      private:
        value_type& body_;
        std::uint64_t position_ = 0;
        std::uint64_t remaining_ = 0;
    };
};

} // namespace netdetail
