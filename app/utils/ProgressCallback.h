#pragma once

#include <QString>

#include <functional>

namespace velumo {

// (current step, total steps, display message). Long operations call it as they go.
using ProgressCallback = std::function<void(int current, int total, const QString& message)>;

}  // namespace velumo
