#pragma once

// Folders of this clone and build that tests and benchmarks read or start
// programs from. Only BuildPaths.cpp receives the absolute paths, so every
// other test object is the same in every clone (ccache hits across clones).

#include <QString>

namespace nolu::test {

const char* binDirText();
const char* sourceDirText();
const char* commonMarkExamplesFileText();
const char* mcpSdkDirText();
const char* verdaccioDirText();

// The build's bin folder (the program, the developer tools).
inline QString binDir() { return QString::fromUtf8(binDirText()); }
// The root of the source tree.
inline QString sourceDir() { return QString::fromUtf8(sourceDirText()); }
// The CommonMark examples that scripts/setup fetches into the build folder.
inline QString commonMarkExamplesFile() { return QString::fromUtf8(commonMarkExamplesFileText()); }
// The protocol client package that scripts/fetch-mcp-sdk installs into the
// build folder (the tool server's protocol test).
inline QString mcpSdkDir() { return QString::fromUtf8(mcpSdkDirText()); }
// The local npm registry that scripts/fetch-verdaccio installs into the
// build folder (the local connector's tests).
inline QString verdaccioDir() { return QString::fromUtf8(verdaccioDirText()); }

}  // namespace nolu::test
