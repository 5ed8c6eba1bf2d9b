// The page's types of the commands' arguments and replies (records.ts, as the
// catalogue in commands.ts names them) against the shapes the back end
// describes from its own declarations (tests/command_shapes.json, written by
// `tsl-invoke --describe` and checked there to be current). The types are
// read by the TypeScript checker itself, aliases and generics resolved.
//
// What must hold, by direction:
//  * what the page sends (arguments and the records inside them): every key
//    the back end requires is there and not optional; no key the back end
//    does not read; null only where the back end takes null;
//  * what the page receives (replies): every key the back end writes is
//    there, optional where the back end may leave it out, nullable where it
//    may write null; no key the back end does not write.
// Types match as string, number (integer or not), boolean, array, record; a
// back-end "json" value takes any page type. A page type may be narrower
// than the back end's (a union of string literals for a string).
import ts from "typescript";
import { describe, expect, it } from "vitest";
import shapes from "../../tests/command_shapes.json";

type Shape = string | { nullable: Shape } | { array: Shape } | { record: string };
interface FieldShape {
  key: string;
  presence: "required" | "optional" | "default" | "omitted";
  direction: "both" | "read" | "write";
  type: Shape;
}
interface ArgShape {
  key: string;
  required: boolean;
  type: Shape;
}
interface CommandShape {
  name: string;
  runs: string;
  args?: ArgShape[];
  reply?: Shape;
}
type Direction = "read" | "write";

const commands = shapes.commands as CommandShape[];
const records = shapes.records as unknown as Record<string, { fields: FieldShape[] }>;

const commandsFile = decodeURIComponent(import.meta.url.replace(/^file:\/\//, "").replace(/[^/]*$/, "commands.ts"));
const program = ts.createProgram([commandsFile], {
  strict: true,
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  skipLibCheck: true,
  noEmit: true,
  types: [],
});
const checker = program.getTypeChecker();
const source = program.getSourceFile(commandsFile)!;

function tableDeclaration(): ts.VariableDeclaration {
  for (const statement of source.statements) {
    if (!ts.isVariableStatement(statement)) continue;
    for (const decl of statement.declarationList.declarations)
      if (ts.isIdentifier(decl.name) && decl.name.text === "commandTable") return decl;
  }
  throw new Error("no commandTable in commands.ts");
}
const table = tableDeclaration();

/** The page's argument and reply types of each catalogue entry. */
function pageTypes(): Map<string, { args: ts.Type; reply: ts.Type }> {
  const out = new Map<string, { args: ts.Type; reply: ts.Type }>();
  for (const entry of checker.getTypeAtLocation(table.name).getProperties()) {
    const entryType = checker.getTypeOfSymbolAtLocation(entry, table);
    const types = entryType.getProperty("types")!;
    const fn = checker.getNonNullableType(checker.getTypeOfSymbolAtLocation(types, table));
    const signature = fn.getCallSignatures()[0];
    out.set(entry.name, {
      args: checker.getTypeOfSymbolAtLocation(signature.getParameters()[0], table),
      reply: checker.getReturnTypeOfSignature(signature),
    });
  }
  return out;
}

/** The comparisons, over one program's checker; `at` is any node of that program. */
function comparer(checker: ts.TypeChecker, at: ts.Node) {
  const show = (type: ts.Type) => checker.typeToString(type);
  const isOptional = (symbol: ts.Symbol) => (symbol.flags & ts.SymbolFlags.Optional) !== 0;

  /** Compares one value's page type with its shape; each mismatch is one line in `problems`. */
  function compare(shape: Shape, type: ts.Type, where: string, dir: Direction, problems: string[]): void {
    const members = type.isUnion() ? type.types : [type];
    const hasNull = members.some((m) => (m.flags & ts.TypeFlags.Null) !== 0);
    const rest = members.filter((m) => (m.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined)) === 0);
    if (typeof shape === "object" && "nullable" in shape) {
      if (dir === "write" && !hasNull) problems.push(`${where}: the back end may give null; the page's type ${show(type)} has no null`);
      if (rest.length > 0) compare(shape.nullable, checker.getNonNullableType(type), where, dir, problems);
      return;
    }
    if (shape === "json") return;
    if (shape === "null") {
      if (rest.length > 0) problems.push(`${where}: the back end gives null; the page's type is ${show(type)}`);
      return;
    }
    if (hasNull && dir === "read") problems.push(`${where}: the page may send null, which the back end does not take`);
    if (rest.length === 0) {
      problems.push(`${where}: the page's type is ${show(type)}, the back end's ${JSON.stringify(shape)}`);
      return;
    }
    const is = (flags: ts.TypeFlags) => (m: ts.Type) =>
      (m.flags & flags) !== 0 || (m.isIntersection() && m.types.some((part) => (part.flags & flags) !== 0));
    const kinds: Record<string, ts.TypeFlags> = {
      string: ts.TypeFlags.StringLike,
      integer: ts.TypeFlags.NumberLike,
      number: ts.TypeFlags.NumberLike,
      boolean: ts.TypeFlags.BooleanLike,
    };
    if (typeof shape === "string") {
      const flags = kinds[shape];
      if (flags === undefined) throw new Error(`${where}: unknown shape ${shape}`);
      if (!rest.every(is(flags))) problems.push(`${where}: the back end has ${shape}, the page ${show(type)}`);
      return;
    }
    if ("array" in shape) {
      for (const m of rest) {
        if (!checker.isArrayType(m)) problems.push(`${where}: the back end has an array, the page ${show(m)}`);
        else compare(shape.array, checker.getTypeArguments(m as ts.TypeReference)[0], `${where}[]`, dir, problems);
      }
      return;
    }
    const record = records[shape.record];
    if (rest.length !== 1 || (rest[0].flags & ts.TypeFlags.Object) === 0 || checker.isArrayType(rest[0])) {
      problems.push(`${where}: the back end has record ${shape.record}, the page ${show(type)}`);
      return;
    }
    compareFields(shape.record, record.fields, rest[0], where, dir, problems);
  }

  function compareFields(name: string, fields: FieldShape[], type: ts.Type, where: string, dir: Direction, problems: string[]) {
    const used = fields.filter((f) => f.direction === "both" || f.direction === dir);
    for (const field of used) {
      const key = `${where}.${field.key}`;
      const prop = type.getProperty(field.key);
      if (prop === undefined) {
        if (dir === "write") problems.push(`${key}: ${name} writes it; the page's type lacks it`);
        else if (field.presence === "required") problems.push(`${key}: ${name} requires it; the page's type lacks it`);
        continue;
      }
      if (dir === "read" && field.presence === "required" && isOptional(prop))
        problems.push(`${key}: ${name} requires it; the page's type has it optional`);
      if (dir === "write" && field.presence === "omitted" && !isOptional(prop))
        problems.push(`${key}: ${name} leaves it out when it has none; the page's type has it always`);
      const propType = checker.getTypeOfSymbolAtLocation(prop, at);
      // Absent and null read the same for these; none is written as absent for omitted ones.
      const noneIsAbsent =
        field.presence === "omitted" || (dir === "read" && field.presence === "optional");
      if (noneIsAbsent && typeof field.type === "object" && "nullable" in field.type)
        compare(field.type.nullable, checker.getNonNullableType(propType), key, dir, problems);
      else compare(field.type, propType, key, dir, problems);
    }
    const keys = new Set(used.map((f) => f.key));
    for (const prop of type.getProperties())
      if (!keys.has(prop.name))
        problems.push(`${where}.${prop.name}: the page's type has it; ${name} does not ${dir === "read" ? "read" : "write"} it`);
  }

  function compareArgs(command: CommandShape, args: ts.Type, problems: string[]) {
    const where = `${command.name}(args)`;
    for (const arg of command.args!) {
      const key = `${command.name}(${arg.key})`;
      const prop = args.getProperty(arg.key);
      if (prop === undefined) {
        if (arg.required) problems.push(`${key}: the back end requires it; the page's argument type lacks it`);
        continue;
      }
      if (arg.required && isOptional(prop)) problems.push(`${key}: the back end requires it; the page's type has it optional`);
      const type = checker.getTypeOfSymbolAtLocation(prop, at);
      if (!arg.required && typeof arg.type === "object" && "nullable" in arg.type)
        compare(arg.type.nullable, checker.getNonNullableType(type), key, "read", problems);
      else compare(arg.type, type, key, "read", problems);
    }
    const keys = new Set(command.args!.map((a) => a.key));
    for (const prop of args.getProperties())
      if (!keys.has(prop.name)) problems.push(`${where}.${prop.name}: the page sends it; the back end takes no such argument`);
  }

  return { compare, compareFields, compareArgs };
}

describe("records against the back end's declarations", () => {
  const page = pageTypes();
  const { compare, compareArgs } = comparer(checker, table);

  it("lists the same commands as the back end's description, each described", () => {
    expect([...page.keys()].sort()).toEqual(commands.map((c) => c.name).sort());
    for (const command of commands) expect(command.args !== undefined && command.reply !== undefined, command.name).toBe(true);
  });

  it("types every command's arguments and reply as the back end reads and writes them", () => {
    const problems: string[] = [];
    for (const command of commands) {
      const types = page.get(command.name);
      if (types === undefined || command.args === undefined || command.reply === undefined) continue;
      compareArgs(command, types.args, problems);
      compare(command.reply, types.reply, `${command.name}(reply)`, "write", problems);
    }
    expect(problems).toEqual([]);
  });

  it("finds a field renamed, retyped or made optional on the page's side", () => {
    // The checker on a changed copy of one record: the comparison is not vacuous.
    const problems: string[] = [];
    const fields: FieldShape[] = [
      { key: "path", presence: "required", direction: "both", type: "string" },
      { key: "size", presence: "required", direction: "both", type: "integer" },
      { key: "flag", presence: "required", direction: "both", type: "boolean" },
      { key: "taken", presence: "optional", direction: "both", type: { nullable: "integer" } },
      { key: "note", presence: "omitted", direction: "both", type: { nullable: "string" } },
      { key: "sent", presence: "required", direction: "read", type: "string" },
    ];
    const file = ts.createSourceFile(
      "probe.ts",
      "export interface Probe { path?: string; size: string; flag: boolean | null; taken: number; note: string | null; extra: number }",
      ts.ScriptTarget.ES2022,
    );
    const host = ts.createCompilerHost({});
    const original = host.getSourceFile;
    host.getSourceFile = (name, ...rest) => (name === "probe.ts" ? file : original.call(host, name, ...rest));
    const probe = ts.createProgram(["probe.ts"], { noLib: true, strict: true, types: [] }, host);
    const probeChecker = probe.getTypeChecker();
    const statement = probe.getSourceFile("probe.ts")!.statements[0] as ts.InterfaceDeclaration;
    const type = probeChecker.getTypeAtLocation(statement.name);
    const { compareFields } = comparer(probeChecker, statement);
    compareFields("Probe", fields, type, "probe", "read", problems);
    compareFields("Probe", fields, type, "probe", "write", problems);
    expect(problems).toEqual([
      // As sent by the page.
      "probe.path: Probe requires it; the page's type has it optional",
      "probe.size: the back end has integer, the page string",
      "probe.flag: the page may send null, which the back end does not take",
      "probe.sent: Probe requires it; the page's type lacks it",
      "probe.extra: the page's type has it; Probe does not read it",
      // As received by the page.
      "probe.size: the back end has integer, the page string",
      "probe.taken: the back end may give null; the page's type number has no null",
      "probe.note: Probe leaves it out when it has none; the page's type has it always",
      "probe.extra: the page's type has it; Probe does not write it",
    ]);
  });
});
