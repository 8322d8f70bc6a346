// The smallest server the official MCP TypeScript SDK makes: the yardstick corvane-bench holds
// Corvane's start-up against (process start to the initialize answer).
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';

const server = new Server({ name: 'minimal', version: '1.0.0' }, { capabilities: { tools: {} } });
await server.connect(new StdioServerTransport());
