// The DNS wire format, as far as a lookup of a name's IPv4 addresses over
// DNS over HTTPS needs it: the query, and the A records of an answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DnsMessage {

// A standard recursive query for the A records of `name` (ASCII, at most 253
// characters, labels of 1 to 63), with id 0 as DNS over HTTPS asks for.
// Throws std::invalid_argument for a name that cannot be a query.
std::string queryA(const std::string& name);

struct Answer {
    int rcode = 0;                    // 0: no error, 3: no such name, ...
    std::vector<std::uint32_t> ipv4;  // host order, in the answer's order
};

// The A records of the answer section of a response to queryA. Nothing of
// the message is trusted: a response that is cut short, points outside
// itself, loops, is no response or carries another question gives nullopt.
std::optional<Answer> parseA(const std::string& message, const std::string& name);

}  // namespace DnsMessage
