// vless:// links: the user id before the host, transport and security in the
// query.
#pragma once

#include <string>

#include "links/uri_link_url.h"

class VlessURL : public UriLinkURL {
public:
    explicit VlessURL(std::string text);

    Json outbound1() const override;

private:
    QueryMap query_;
};
