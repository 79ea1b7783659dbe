// Settings fixed when the client is built for a service (addresses, the store
// protection parameters, the direct-domain list). They are data: the built-in
// file is compiled in as a resource and can be replaced by --deployment FILE or
// the ORVELVPN_DEPLOYMENT environment variable.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"

class DeploymentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeploymentSettings {
    struct StoreProtection {
        std::string key;             // 32 bytes (32 ASCII characters)
        std::string iv;              // 16 raw bytes (decoded from Base64)
        std::string associatedData;  // 7 ASCII characters
    };

    // The subscription payload's decoding layers.
    struct SubscriptionDecoding {
        std::string symbolTable;               // the 16 symbols as UTF-8 (decoded from Base64)
        std::string passphrase;                // the protected passphrase, Base64 as stored
        std::string passphraseKey;             // 32 ASCII characters
        std::string passphraseAssociatedData;  // 14 ASCII characters
    };

    std::string serviceBaseUrl;
    StoreProtection store;
    SubscriptionDecoding subscription;
    std::string probeUrl;
    std::string publicIpUrl;
    std::string website;
    std::vector<std::string> directDomains;
    std::string source;  // where it was read from, for log lines
    Json document;       // the whole file, for members read by later layers
};

namespace Deployment {
// The settings in force. Loaded on first use from ORVELVPN_DEPLOYMENT when it
// is set, else from the built-in file. Throws DeploymentError when invalid.
std::shared_ptr<const DeploymentSettings> current();

// Replaces the settings in force with the given file (the --deployment option).
void useFile(const std::string& path);

// Parses and validates a deployment document.
DeploymentSettings parse(const std::string& text, const std::string& source);

// The built-in deployment file, as compiled in.
std::string builtInText();
}  // namespace Deployment
