// hysteria2:// links.
#pragma once

#include <string>

#include "baseline/links/hysteria_xray_url.h"

namespace baseline {

class H2XrayURL : public HysteriaXrayURL {
public:
    explicit H2XrayURL(std::string text);

protected:
    void addObfuscation(Json& hysteriaSettings) const override;
};

}  // namespace baseline
