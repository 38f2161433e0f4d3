// One connection's bytes through the server's request parsing, header checks, Host check and
// route dispatch, and the response framing (ranges, templates, files), all in memory.
#include "platform/net/HostCheck.h"
#include "platform/net/detail/MemoryExchange.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace {

// The folder, limits and handlers shared by all inputs. The routes cover each kind of outcome: a
// template, a file, plain data, a file that is absent, an exception and no response.
struct Routes {
    QTemporaryDir folder;
    std::filesystem::path root;
    HttpServer::Options options;
    netdetail::MemoryExchangeHandlers handlers;

    Routes() {
        root = folder.path().toStdString();
        // The file is only sent, not decoded, so filler bytes do; 3000 of them leave room for
        // ranges to cut.
        std::ofstream(root / "thumb.jpg", std::ios::binary) << std::string(3000, 'j');
        std::ofstream(root / "shell.html") << "<html>%%content%%</html>";
        options.webSocketPath = "/wifiwebsocket";
        // Limits of a few kilobytes can be passed by a short input.
        options.maxBodyBytes = 4096;
        options.maxHeaderBytes = 8192;
        options.maxRequestTargetBytes = 2048;
        handlers.hostCheck = [names = std::vector<std::string>{"desk", "desk.local"}](
                                 const HttpRequest& request) { return isAllowedHost(request.host(), names); };
        // The handler captures this, so the object must stay at its address for as long as the
        // handler is used.
        handlers.request = [this](const HttpRequest& request) -> std::shared_ptr<HttpResponse> {
            if (request.path == "/")
                return std::make_shared<HttpTemplateResponse>(
                    root / "shell.html", std::map<std::string, std::string>{{"content", request.query}});
            // Only the prefix counts: "/thumbnail/7" and "/thumbnail/a/b" get the same file.
            if (request.path.rfind("/thumbnail/", 0) == 0)
                return std::make_shared<HttpFileResponse>(root / "thumb.jpg", "image/jpeg");
            if (request.path == "/echo")
                return std::make_shared<HttpDataResponse>(request.body + request.header("Origin"),
                                                          "text/plain");
            if (request.path == "/missing")
                return std::make_shared<HttpFileResponse>(root / "none.mov");
            // The exchange has to deal with this exception; if it left answerInMemory, the run
            // would end.
            if (request.path == "/throw")
                throw std::runtime_error("route failed");
            return nullptr;
        };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and never deleted, which keeps the captured pointer valid.
    static Routes* routes = new Routes;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string answer = netdetail::answerInMemory(input, routes->options, routes->handlers);
    // Every answer starts as a status line.
    if (!answer.empty() && answer.rfind("HTTP/1.", 0) != 0)
        abort();
    return 0;
}
