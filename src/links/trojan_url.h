// trojan:// links: the password before the host; TLS unless the query says
// otherwise.
#pragma once

#include <string>

#include "links/uri_link_url.h"

class TrojanURL : public UriLinkURL {
public:
    explicit TrojanURL(std::string text);

    std::string flow;  // query "flow", "" when absent

    Json outbound1() const override;

private:
    QueryMap query_;
};
