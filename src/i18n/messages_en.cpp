#include "i18n/message_lookup.h"

// English messages.
const MessageLookup& messagesEn() {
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
              });
    return table;
}
