// The error codes an application tells failures apart by: every error class
// the package exports has a code of the ErrorCode union, and the README
// documents every code of it.

import * as assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { before, describe, it } from "node:test";
import * as ts from "typescript";

const packageDir = resolve(__dirname, "..", "..");

describe("the error codes", () => {
    let checker: ts.TypeChecker;
    let exports: ts.Symbol[];
    let errorCode: ts.Type;

    before(() => {
        const entry = join(packageDir, "src", "index.ts");
        const program = ts.createProgram([entry], { strict: true, noEmit: true, types: ["node"],
                                                    typeRoots: [join(packageDir, "node_modules", "@types")] });
        checker = program.getTypeChecker();
        exports = checker.getExportsOfModule(checker.getSymbolAtLocation(program.getSourceFile(entry)!)!)
            .map(s => s.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(s) : s);
        const alias = exports.find(s => s.name === "ErrorCode");
        assert.ok(alias !== undefined, "ErrorCode is not exported");
        errorCode = checker.getDeclaredTypeOfSymbol(alias);
    });

    /** The string literals of a union type; null when it holds anything else (a plain string). */
    function literals(type: ts.Type): string[] | null
    {
        const members = type.isUnion() ? type.types : [type];
        return members.every(t => t.isStringLiteral()) ? members.map(t => (t as ts.StringLiteralType).value) : null;
    }

    it("are a union of string literals, and each exported error class's code is one of them", () => {
        assert.ok(literals(errorCode) !== null, `ErrorCode is ${checker.typeToString(errorCode)}`);
        const classes = exports.filter(s => s.flags & ts.SymbolFlags.Class && s.name.endsWith("Error"));
        assert.ok(classes.length > 0);

        for (const errorClass of classes)
        {
            const code = checker.getDeclaredTypeOfSymbol(errorClass).getProperty("code");
            assert.ok(code !== undefined, `${errorClass.name} has no code`);
            const type = checker.getTypeOfSymbol(code);
            assert.ok(literals(type) !== null && checker.isTypeAssignableTo(type, errorCode),
                      `${errorClass.name}'s code is ${checker.typeToString(type)}`);
        }
    });

    it("are each documented in the README", () => {
        const readme = readFileSync(join(packageDir, "README.md"), "utf8");
        const undocumented = literals(errorCode)!.filter(code => ! readme.includes("`" + code + "`"));
        assert.deepEqual(undocumented, []);
    });
});
