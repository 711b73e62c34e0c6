// Validates engine configurations against the engine's public JSON schema.
// Usage: node check-engine-schema.mjs TOOLS_DIRECTORY CONFIGURATION.json...
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, join, resolve } from "node:path";

const [tools, ...files] = process.argv.slice(2);
const require = createRequire(join(resolve(tools), "package.json"));
const Ajv2020 = require("ajv/dist/2020").default;
const addFormats = require("ajv-formats").default;
const schema = JSON.parse(readFileSync(require.resolve("@black-duty/sing-box-schema/schema.json"), "utf8"));

// The schema names its parts with "id" texts, which carry no rules and which ajv refuses as the
// old form of "$id": they are left out. (A property called "id" is an object, and stays.)
function withoutNames(node) {
  if (Array.isArray(node)) return node.map(withoutNames);
  if (node === null || typeof node !== "object") return node;
  const copy = {};
  for (const [key, value] of Object.entries(node)) {
    if (key === "id" && typeof value === "string") continue;
    copy[key] = withoutNames(value);
  }
  return copy;
}

const ajv = new Ajv2020({ strict: false, allErrors: true });
addFormats(ajv);
const validate = ajv.compile(withoutNames(schema));
let failed = 0;
for (const file of files) {
  const configuration = JSON.parse(readFileSync(file, "utf8"));
  if (validate(configuration)) {
    console.log(`valid: ${basename(file)}`);
  } else {
    failed += 1;
    console.log(`INVALID: ${basename(file)}`);
    for (const error of validate.errors.slice(0, 20)) console.log(`  ${error.instancePath || "/"} ${error.message} ${JSON.stringify(error.params)}`);
  }
}
if (failed > 0) {
  console.log(`${failed} of ${files.length} configurations do not match the engine's schema ${schema.version}`);
  process.exit(1);
}
console.log(`all ${files.length} configurations match the engine's schema ${schema.version}`);
