/*
 * Turns a deployment document into a checked, immutable settings object and keeps the one in force
 * for the whole process. Text comes from a file or the compiled-in resource, passes through
 * parse(), and is published as a shared pointer to const. Loading is lazy: the first current()
 * call picks the source, unless useFile() has already installed one. Problems found by the checks
 * surface as DeploymentError, with the source's name in the message.
 */
#include "store/deployment.h"

#include <QFile>
#include <QString>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/base64.h"

namespace {

// Guards gCurrent, which stays null until the first successful load.
std::mutex gMutex;
std::shared_ptr<const DeploymentSettings> gCurrent;

// Accepts printable ASCII only, 0x20 to 0x7e, so tabs and line feeds fail. Where it holds, size()
// in bytes is also the number of characters, which the length checks in parse() rely on.
bool isAscii(const std::string& s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// An empty text passes; callers that need a certain length check it themselves.
std::string requireText(const Json& obj, const char* name, const std::string& where) {
    auto it = obj.find(name);
    if (it == obj.end() || !it->is_string()) {
        throw DeploymentError(where + ": \"" + name + "\" must be a text");
    }
    return it->get<std::string>();
}

// An empty file gives an empty string, which parse() then refuses as not being JSON.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DeploymentError("cannot read deployment file " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

namespace Deployment {

std::string builtInText() {
    QFile f(QStringLiteral(":/deployment/default.json"));
    if (!f.open(QIODevice::ReadOnly)) {
        throw DeploymentError("the built-in deployment file is missing");
    }
    return f.readAll().toStdString();
}

DeploymentSettings parse(const std::string& text, const std::string& source) {
    // With exceptions turned off, malformed text yields a discarded value, so it can be reported
    // as a DeploymentError naming the source.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        throw DeploymentError(source + ": not a JSON object");
    }
    DeploymentSettings s;
    s.source = source;
    s.serviceBaseUrl = requireText(doc, "serviceBaseUrl", source);
    s.probeUrl = requireText(doc, "probeUrl", source);
    // Optional members: an absent one reads as empty instead of failing the load.
    s.publicIpUrl = doc.value("publicIpUrl", std::string());
    s.website = doc.value("website", std::string());

    auto store = doc.find("store");
    if (store == doc.end() || !store->is_object()) {
        throw DeploymentError(source + ": \"store\" must be an object");
    }
    s.store.key = requireText(*store, "key", source + " store");
    if (s.store.key.size() != 32 || !isAscii(s.store.key)) {
        throw DeploymentError(source + ": store key must be 32 ASCII characters");
    }
    const std::string ivText = requireText(*store, "iv", source + " store");
    auto iv = Base64::decode(ivText);
    // The length is checked after decoding: 16 bytes arrive as 24 Base64 characters.
    if (!iv || iv->size() != 16) {
        throw DeploymentError(source + ": store iv must be the Base64 of 16 bytes");
    }
    s.store.iv = *iv;
    s.store.associatedData = requireText(*store, "associatedData", source + " store");
    if (s.store.associatedData.size() != 7 || !isAscii(s.store.associatedData)) {
        throw DeploymentError(source + ": store associatedData must be 7 ASCII characters");
    }

    auto sub = doc.find("subscription");
    if (sub == doc.end() || !sub->is_object()) {
        throw DeploymentError(source + ": \"subscription\" must be an object");
    }
    const std::string where = source + " subscription";
    auto table = Base64::decode(requireText(*sub, "symbolTable", where));
    if (!table) throw DeploymentError(where + ": symbolTable must be Base64");
    s.subscription.symbolTable = *table;
    s.subscription.passphrase = requireText(*sub, "passphrase", where);
    s.subscription.passphraseKey = requireText(*sub, "passphraseKey", where);
    if (s.subscription.passphraseKey.size() != 32 || !isAscii(s.subscription.passphraseKey)) {
        throw DeploymentError(where + ": passphraseKey must be 32 ASCII characters");
    }
    s.subscription.passphraseAssociatedData = requireText(*sub, "passphraseAssociatedData", where);
    if (s.subscription.passphraseAssociatedData.size() != 14 ||
        !isAscii(s.subscription.passphraseAssociatedData)) {
        throw DeploymentError(where + ": passphraseAssociatedData must be 14 ASCII characters");
    }

    auto domains = doc.find("directDomains");
    if (domains == doc.end() || !domains->is_array() || domains->empty()) {
        throw DeploymentError(source + ": \"directDomains\" must be a non-empty list");
    }
    for (const auto& d : *domains) {
        if (!d.is_string() || d.get<std::string>().empty()) {
            throw DeploymentError(source + ": every direct domain must be a non-empty text");
        }
        s.directDomains.push_back(d.get<std::string>());
    }
    // Must stay last: store, sub and domains are iterators into doc, which is emptied here.
    s.document = std::move(doc);
    return s;
}

// The lock is held during loading, so concurrent first callers load once. If loading throws,
// gCurrent stays null and the next call tries again.
std::shared_ptr<const DeploymentSettings> current() {
    std::lock_guard lock(gMutex);
    if (!gCurrent) {
        const char* env = std::getenv("ORVELVPN_DEPLOYMENT");
        // A variable set to an empty value counts as unset.
        if (env && *env) {
            gCurrent = std::make_shared<const DeploymentSettings>(parse(readFile(env), env));
        } else {
            gCurrent = std::make_shared<const DeploymentSettings>(parse(builtInText(), "built-in"));
        }
    }
    return gCurrent;
}

// Parsing comes before the lock and the swap, so a bad file leaves the current settings untouched.
// Holders of the earlier pointer keep their old settings alive.
void useFile(const std::string& path) {
    auto settings = std::make_shared<const DeploymentSettings>(parse(readFile(path), path));
    std::lock_guard lock(gMutex);
    gCurrent = std::move(settings);
}

}  // namespace Deployment
