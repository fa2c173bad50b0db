/*
 * Reads required, typed fields from a JSON object into the caller's variables. Each public method
 * passes Take a check for its type; Take finds the key, and Fail writes the message when the key
 * is absent or the check refuses the value. Failures come back as false, and the caller is
 * expected to join the reads with &&, so that reading ends at the first fault.
 */
#pragma once
// Typed fields of a JSON object, for the files the capacity test reads back.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace loadpanel::capacity {

// Reads fields of one object, remembering the first one at fault.
class FieldReader {
public:
    // The object and the error text are held by reference and must outlive the reader; `where` is
    // a prefix for messages, such as "rules.".
    FieldReader(const nlohmann::json& object, std::string where, std::string& error)
        : object_(object), where_(std::move(where)), error_(error) {}

    bool Number(const char* key, double& value) {
        return Take(key, "is not a number", [&](const nlohmann::json& f) { return f.is_number() && Assign(value, f); });
    }
    // Null empties the value, but the key itself must be there: an absent one fails in Take like
    // any other.
    bool OptionalNumber(const char* key, std::optional<double>& value) {
        return Take(key, "is neither a number nor null", [&](const nlohmann::json& f) {
            if (f.is_null()) {
                value.reset();
                return true;
            }
            return f.is_number() && Assign(value, f.get<double>());
        });
    }
    bool Count(const char* key, int& value) {
        return Take(key, "is not a count of readings", [&](const nlohmann::json& f) {
            // The range is checked as long long before the value is narrowed to int, so a huge
            // number is refused, not wrapped. 0 is refused as well, and so is 3.0, which JSON
            // holds as a float.
            return f.is_number_integer() && f.get<long long>() >= 1 && f.get<long long>() <= 1'000'000 &&
                   Assign(value, f);
        });
    }
    bool Integer(const char* key, std::int64_t& value) {
        return Take(key, "is not a whole number",
                    [&](const nlohmann::json& f) { return f.is_number_integer() && Assign(value, f); });
    }
    bool Flag(const char* key, bool& value) {
        return Take(key, "is not true or false",
                    [&](const nlohmann::json& f) { return f.is_boolean() && Assign(value, f); });
    }
    bool Text(const char* key, std::string& value) {
        return Take(key, "is not a text", [&](const nlohmann::json& f) { return f.is_string() && Assign(value, f); });
    }

private:
    // Returns true so that it can end a check's && chain: the target is written only after the
    // type test has passed.
    template <typename T> static bool Assign(T& target, const nlohmann::json& field) {
        target = field.get<T>();
        return true;
    }
    template <typename T> static bool Assign(std::optional<T>& target, T value) {
        target = value;
        return true;
    }
    // Hands the field to `accept`, which checks its type and stores it.
    template <typename Accept> bool Take(const char* key, const char* what, Accept accept) {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            return Fail(key, "is missing");
        }
        return accept(*it) || Fail(key, what);
    }
    bool Fail(const char* key, const char* what) {
        // Overwrites any earlier message, so a read made after a failed one could hide the first
        // fault.
        error_ = where_ + key + " " + what;
        return false;
    }

    const nlohmann::json& object_;
    std::string where_;
    std::string& error_;
};

} // namespace loadpanel::capacity
