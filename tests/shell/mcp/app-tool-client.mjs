// Talks to the app's tool server the way an agent does: the protocol's own
// client over a transport that wraps every message into the payload of an
// `mcp_frame` packet ({mcp_session_id, frame}). The test relays those
// payloads over the IM link of the development back end: one JSON text a
// line on standard output (to the app) and standard input (from the app).
// The last line out is {"report": ...} with what the client saw.
//
// node app-tool-client.mjs <sdk folder> <tool session id>
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

const [sdkDir, toolSession] = process.argv.slice(2);
const sdkFile = (path) => pathToFileURL(`${sdkDir}/node_modules/@modelcontextprotocol/sdk/dist/esm/${path}`).href;
const { Client } = await import(sdkFile('client/index.js'));
const require = createRequire(`${sdkDir}/package.json`);
const AjvModule = require('ajv');
const Ajv = AjvModule.default ?? AjvModule;

const write = (object) => process.stdout.write(`${JSON.stringify(object)}\n`);

class ImLinkTransport {
  async start() {
    const lines = createInterface({ input: process.stdin });
    lines.on('line', (line) => {
      if (!line.trim()) return;
      const payload = JSON.parse(line);
      if (payload.mcp_session_id !== toolSession) {
        this.onerror?.(new Error(`a frame of another tool session: ${payload.mcp_session_id}`));
        return;
      }
      this.onmessage?.(payload.frame);
    });
  }
  async send(message) {
    write({ mcp_session_id: toolSession, frame: message });
  }
  async close() {
    this.onclose?.();
  }
  // The client tells the version both sides agreed on.
  setProtocolVersion(version) {
    report.protocolVersion = version;
  }
}

const report = {};
try {
  const client = new Client({ name: 'nolu-protocol-test', version: '1.0.0' });
  await client.connect(new ImLinkTransport());
  report.serverName = client.getServerVersion()?.name ?? null;
  report.serverVersion = client.getServerVersion()?.version ?? null;

  const { tools } = await client.listTools();
  report.tools = tools.map((t) => t.name);
  const ajv = new Ajv({ strict: true, allErrors: true });
  report.schemaErrors = [];
  for (const tool of tools) {
    if (!ajv.validateSchema(tool.inputSchema)) {
      report.schemaErrors.push(`${tool.name}: ${ajv.errorsText(ajv.errors)}`);
      continue;
    }
    try {
      ajv.compile(tool.inputSchema);
    } catch (e) {
      report.schemaErrors.push(`${tool.name}: ${e.message}`);
    }
  }
  const page = tools.find((t) => t.name === 'nolu_open_page');
  const validatePage = ajv.compile(page.inputSchema);
  report.pageSchemaAcceptsMe = validatePage({ page: 'me' });
  report.pageSchemaRefusesUnknown = !validatePage({ page: 'Settings' });

  try {
    await client.request({ method: 'ping' }, (await import(sdkFile('types.js'))).EmptyResultSchema);
    report.unknownMethodCode = 0;
  } catch (e) {
    report.unknownMethodCode = e.code ?? null;
    report.unknownMethodMessage = e.message ?? '';
  }

  const result = await client.callTool({ name: 'nolu_local_search', arguments: { keywords: ['demo', ' agent '] } });
  report.callText = result.content?.[0]?.text ?? null;
  report.callIsError = result.isError ?? false;
  await client.close();
} catch (e) {
  report.failure = String(e?.stack ?? e);
}
write({ report });
process.exit(0);
