// The outcome of reading outside data (a message base, the compiled
// configuration): ok, or a failure with a short reason, as damage found in
// the data or as something that is not there. The reason is for tests and
// diagnostics; what the user sees stays each caller's own message.
#pragma once

#include <string>
#include <utility>

namespace sorvan {

class Status {
public:
    Status() = default;  // ok
    static Status corruption(std::string reason) { return Status(Kind::Corruption, std::move(reason)); }
    static Status notFound(std::string reason) { return Status(Kind::NotFound, std::move(reason)); }

    bool ok() const { return kind_ == Kind::Ok; }
    bool isCorruption() const { return kind_ == Kind::Corruption; }
    bool isNotFound() const { return kind_ == Kind::NotFound; }
    // Empty when ok.
    const std::string& reason() const { return reason_; }

private:
    enum class Kind { Ok, Corruption, NotFound };
    Status(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

    Kind kind_ = Kind::Ok;
    std::string reason_;
};

}  // namespace sorvan
