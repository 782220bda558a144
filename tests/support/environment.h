// Environment variables set for the length of a test and put back afterwards, so that no test leaves its setting to
// the tests after it. Programs the test starts meanwhile inherit the setting.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace testsupport {

// Sets the variable (removes it for nullptr) and gives it its previous value, or none, again at destruction.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        Apply(value);
    }
    ~ScopedEnv() { Apply(FOld ? FOld->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Apply(const char* value) {
        if (value)
            ::setenv(FName.c_str(), value, 1);
        else
            ::unsetenv(FName.c_str());
    }

    std::string FName;
    std::optional<std::string> FOld;
};

// TZ for the length of a test; local time follows it at both ends.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        FZone.emplace("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone() {
        FZone.reset();
        ::tzset();
    }

private:
    std::optional<ScopedEnv> FZone;
};

}  // namespace testsupport
