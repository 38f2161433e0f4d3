#pragma once

// Requests answered from bytes in memory, without a socket or threads: the same parser limits,
// header checks, Host check, upgrade decision, app handler and response framing as a connection.
// For the fuzz targets and tests that want the server's answer to exact bytes.

#include "platform/net/HttpServer.h"

#include <string>

namespace netdetail {

struct MemoryExchangeHandlers {
    HttpRequestHandler request;
    HostCheckHandler hostCheck;
};

// The bytes the server would write for `input` (pipelined requests answered in turn; a refusal
// or an upgrade ends the exchange, as it ends the connection).
std::string answerInMemory(const std::string& input, const HttpServer::Options& options,
                           const MemoryExchangeHandlers& handlers);

} // namespace netdetail
