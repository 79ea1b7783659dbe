// vless:// links: the user id before the host, transport and security in the
// query.
#pragma once

#include <string>

#include "baseline/links/uri_link_url.h"

namespace baseline {

class VlessURL : public UriLinkURL {
public:
    explicit VlessURL(std::string text);

    Json outbound1() const override;

private:
    QueryMap query_;
};

}  // namespace baseline
