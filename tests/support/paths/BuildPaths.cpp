// Deliberately includes nothing heavy: this unit is rebuilt per clone.
namespace nolu::test {

const char* binDirText() { return NOLU_BIN_DIR; }
const char* sourceDirText() { return NOLU_SOURCE_DIR; }
const char* commonMarkExamplesFileText() { return NOLU_COMMONMARK_EXAMPLES_FILE; }
const char* mcpSdkDirText() { return NOLU_MCP_SDK_DIR; }
const char* verdaccioDirText() { return NOLU_VERDACCIO_DIR; }

}  // namespace nolu::test
