#include "xray/dns_presets.h"

#include <QtGlobal>

#include "store/settings.h"

const std::array<DnsPreset, 4>& DnsPreset::all() {
    static const std::array<DnsPreset, 4> presets{{
        {0,
         "Google DNS",
         QT_TRANSLATE_NOOP("DnsPresets", "Mặc định · Nhanh, ổn định và tương thích rộng"),
         {"8.8.8.8", "8.8.4.4"}},
        {1,
         "Cloudflare DNS",
         QT_TRANSLATE_NOOP("DnsPresets", "Ưu tiên quyền riêng tư và tốc độ"),
         {"1.1.1.1", "1.0.0.1"}},
        {2,
         "AdGuard DNS",
         QT_TRANSLATE_NOOP("DnsPresets", "Chặn quảng cáo và trình theo dõi"),
         {"94.140.14.14", "94.140.15.15"}},
        {3,
         "Quad9 DNS",
         QT_TRANSLATE_NOOP("DnsPresets", "Chặn tên miền độc hại và lừa đảo"),
         {"9.9.9.9", "149.112.112.112"}},
    }};
    return presets;
}

const DnsPreset& DnsPreset::fromNumber(int number) {
    if (number < 0 || number > 3) return all()[0];
    return all()[static_cast<size_t>(number)];
}

namespace Utils {

Json dnsBlockFor(int preset) {
    const auto& p = DnsPreset::fromNumber(preset);
    Json dns = Json::object();
    dns["servers"] = Json::array({p.servers[0], p.servers[1]});
    return dns;
}

Json dnsCustom() {
    return dnsBlockFor(Utils::selectedDnsCustom());
}

std::string selectedDnsLabel() {
    return DnsPreset::fromNumber(Utils::selectedDnsCustom()).label;
}

std::string selectedDnsNote() {
    return DnsPreset::fromNumber(Utils::selectedDnsCustom()).note;
}

}  // namespace Utils
