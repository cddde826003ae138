#include "RenderCommand.h"

#include "CliApp.h"

namespace velumo {

QString RenderCommand::help() { return QStringLiteral("用法: velumo-cli render\n"); }

int RenderCommand::run(const QStringList& /*args*/) {
    CliApp::writeErr(QStringLiteral("velumo-cli render: 此命令尚不可用\n"));
    return CliApp::EXIT_FAILED;
}

}  // namespace velumo
