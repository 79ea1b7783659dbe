// trojan:// links: the password before the host; TLS unless the query says
// otherwise.
#pragma once

#include <string>

#include "baseline/links/uri_link_url.h"

namespace baseline {

class TrojanURL : public UriLinkURL {
public:
    explicit TrojanURL(std::string text);

    std::string flow;  // query "flow", "" when absent

    Json outbound1() const override;

private:
    QueryMap query_;
};

}  // namespace baseline
