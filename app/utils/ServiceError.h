#pragma once

#include <QString>

#include <stdexcept>

namespace velumo {

// A failure whose message is a complete user-facing sentence (or the text of
// the failing library or system call). Caught at the command boundary.
class ServiceError : public std::runtime_error {
public:
    explicit ServiceError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A layout mode outside the known ones; callers show it differently.
class NotImplementedLayoutError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

}  // namespace velumo
