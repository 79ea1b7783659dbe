// A library that has the first exports of the core and lacks the rest: the
// binding must refuse it at the first missing export and keep what it bound.
#include <cstdlib>
#include <cstring>

namespace {
char* text(const char* s) {
    char* copy = static_cast<char*>(std::malloc(std::strlen(s) + 1));
    std::strcpy(copy, s);
    return copy;
}
}  // namespace

extern "C" {
char* StartCore(char*) {
    return text("stub core");
}
char* StopCore() {
    return text("");
}
char* GetTraffic() {
    return text("7,3");
}
}
