/*
 * Builds the English table on first use and returns the same object on every call. It is named by
 * language alone, so "en_US" reaches it through the language part among the candidate names.
 */
#include "i18n/message_lookup.h"

// English messages.
const MessageLookup& messagesEn() {
    // Static because the catalogue keeps a pointer to it. The map holds views of the string
    // literals below, not copies, so an entry must not be built from a temporary string. These
    // texts match the defaults passed in l10n.cpp and win over them while this table is active, so
    // a change of wording belongs in both places.
    static const MessageLookup table(
        "en", {
                  {"noServer", "No Server Available, Login Account First !!"},
                  {"updateServerSuccess", "Update Server Successfully !!"},
                  {"updateServerFailed", "Update Server Failed"},
                  {"gettingServer", "Getting Server..."},
                  {"buySubsWeb", "Visit Website"},
                  {"connected", "Connected"},
                  {"loginFailed", "Login Failed"},
                  {"loginSuccess", "Login Successfully"},
                  {"requiredPass", "Password must be at least 8 characters long"},
                  {"inputPass", "Please input password"},
                  {"inputMail", "Please input email"},
                  {"contactSupport", "Contact Support"},
                  {"logoutSuccess", "Logout Successfully !!"},
                  {"close", "Close"},
                  {"loading", "Loading"},
                  {"refusal",
                   "This server needs %1, which this version of OrvelVPN cannot run. Your provider "
                   "can offer you another server."},
                  {"refusalHysteriaVersion", "Hysteria version %1"},
                  {"refusalTransport", "the %1 transport"},
                  {"refusalLegacyXtls", "legacy XTLS"},
                  {"refusalTrojanFlow", "Trojan with the flow %1 (legacy XTLS)"},
                  {"refusalInsecureTls", "TLS without certificate checks"},
                  {"refusalMkcpHeader", "the mKCP header %1"},
                  {"refusalObfuscation", "the Hysteria2 obfuscation %1"},
                  {"refusalOther", "%1"},
                  {"refusalProtocol", "the %1 protocol"},

              });
    return table;
}
