// tuic:// links (TUIC version 5): UUID:PASSWORD in the user info, the
// congestion control, UDP relay mode and TLS in the query.
#pragma once

#include <string>

#include "links/uri_link_url.h"

class TuicURL : public UriLinkURL {
public:
    explicit TuicURL(std::string text);

    std::string uuid;
    std::string password;

    Json outbound1() const override;
    QueryMap qMap() const override { return query_; }

private:
    Json tlsSettings() const;

    QueryMap query_;
};
