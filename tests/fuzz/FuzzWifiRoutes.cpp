// One connection's bytes through the server's in-memory exchange to the Wi-Fi assistant's own
// routes over a real store: photo numbers, "?s=" ids, percent-decoding, static files. Every file
// a route answers with must lie in the folders the routes serve. "@F1@" ... in the input stand for
// the store's frame ids.
#include "WifiFuzzStore.h"

#include "platform/net/HostCheck.h"
#include "platform/net/detail/MemoryExchange.h"
#include "sharing/wifi/PhotoVideoTransferConnection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static wififuzz::Store& store = wififuzz::Store::shared();
    static const HttpServer::Options options = PhotoVideoTransferConnection::serverOptions();
    static const netdetail::MemoryExchangeHandlers handlers = [] {
        netdetail::MemoryExchangeHandlers routes;
        routes.hostCheck = [names = std::vector<std::string>{"desk", "desk.local"}](
                               const HttpRequest& request) { return isAllowedHost(request.host(), names); };
        routes.request = [](const HttpRequest& request) {
            PhotoVideoTransferConnection connection(request);
            std::shared_ptr<HttpResponse> response =
                connection.httpResponseForMethod(request.method, request.target);
            store.expectServedInside(response);
            return response;
        };
        return routes;
    }();
    const std::string input = store.withIds(std::string(reinterpret_cast<const char*>(data), size));
    const std::string answer = netdetail::answerInMemory(input, options, handlers);
    if (!answer.empty() && answer.rfind("HTTP/1.", 0) != 0)
        std::abort();
    wififuzz::Store::runMainThreadWork();
    return 0;
}
