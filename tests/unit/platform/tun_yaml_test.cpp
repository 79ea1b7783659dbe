#include "platform/tun_yaml.h"

#include <gtest/gtest.h>

TEST(TunYaml, SocksAddressFromUrlOrHostPort) {
    using P = std::pair<QString, QString>;
    EXPECT_EQ(TunYaml::socksAddress(QStringLiteral("socks5://127.0.0.1:12345")),
              P(QStringLiteral("127.0.0.1"), QStringLiteral("12345")));
    EXPECT_EQ(TunYaml::socksAddress(QStringLiteral("127.0.0.1:12345")),
              P(QStringLiteral("127.0.0.1"), QStringLiteral("12345")));
    EXPECT_EQ(TunYaml::socksAddress(QStringLiteral("garbage")),
              P(QStringLiteral("127.0.0.1"), QStringLiteral("10809")));
}

TEST(TunYaml, YamlIsExact) {
    EXPECT_EQ(TunYaml::text(QStringLiteral("socks5://127.0.0.1:12345")).toStdString(),
              "tunnel:\n"
              "  name: wintun\n"
              "  mtu: 8500\n"
              "  ipv4: 198.18.0.1\n"
              "  ipv6: 'fc00::1'\n"
              "  multi-queue: false\n"
              "\n"
              "socks5:\n"
              "  address: 127.0.0.1\n"
              "  port: 12345\n"
              "  udp: 'udp'\n");
}
