// The encrypted resolver's answers decide which server address TUN mode
// lets past the tunnel: any bytes must read as an answer or as none, without
// crashing, hanging or reading outside the message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    const auto answer = DnsMessage::parseA(message, "node.example");
    if (answer && answer->ipv4.size() > size / 4) __builtin_trap();
    return 0;
}
