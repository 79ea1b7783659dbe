// hysteria2:// links.
#pragma once

#include <string>

#include "links/hysteria_xray_url.h"

class H2XrayURL : public HysteriaXrayURL {
public:
    explicit H2XrayURL(std::string text);

protected:
    void addObfuscation(Json& hysteriaSettings) const override;
};
