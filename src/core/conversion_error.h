#pragma once

#include <stdexcept>
#include <string>

namespace kesoru {

// Raised by a record conversion that cannot produce a record: names the key and why.
class ConversionError : public std::runtime_error {
public:
    ConversionError(std::string key, std::string reason)
        : std::runtime_error(key.empty() ? reason : key + ": " + reason),
          _key(std::move(key)), _reason(std::move(reason)) {}

    const std::string& key() const { return _key; }
    const std::string& reason() const { return _reason; }

private:
    std::string _key;
    std::string _reason;
};

} // namespace kesoru
