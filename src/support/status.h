// The outcome of an operation that can fail for a reason: ok, or a failure
// with a short reason, as damage found in outside data (a message base, the
// compiled configuration), as something that is not there, as an operation
// the system refused (a write, a sync, a rename), or as work ended early at
// a stop request. Each caller turns a failure into its own message; where
// the reason is shown to the user, the function that returns it says what
// it holds.
#pragma once

#include <string>
#include <utility>

namespace sorvan {

class Status {
public:
    Status() = default;  // ok
    static Status corruption(std::string reason) { return Status(Kind::Corruption, std::move(reason)); }
    static Status notFound(std::string reason) { return Status(Kind::NotFound, std::move(reason)); }
    static Status ioError(std::string reason) { return Status(Kind::IoError, std::move(reason)); }
    static Status aborted(std::string reason) { return Status(Kind::Aborted, std::move(reason)); }

    bool ok() const { return kind_ == Kind::Ok; }
    bool isCorruption() const { return kind_ == Kind::Corruption; }
    bool isNotFound() const { return kind_ == Kind::NotFound; }
    bool isIoError() const { return kind_ == Kind::IoError; }
    bool isAborted() const { return kind_ == Kind::Aborted; }
    // Empty when ok.
    const std::string& reason() const { return reason_; }

private:
    enum class Kind { Ok, Corruption, NotFound, IoError, Aborted };
    Status(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

    Kind kind_ = Kind::Ok;
    std::string reason_;
};

}  // namespace sorvan
