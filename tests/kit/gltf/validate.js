#!/usr/bin/env node
// Runs the Khronos glTF validator on one .glb or .gltf file (with the files
// its URIs name, resolved beside it) and prints the issue counts as one line
// of JSON: {"errors":E,"warnings":W,"infos":I,"hints":H,"codes":{CODE:N},
// "messages":[...]} (the first 20 messages, for the reader of a failed test).
//   node validate.js FILE
// Exit 0 when the validator ran (whatever it found), 2 when it could not.
'use strict';
const fs = require('fs');
const path = require('path');

let validator;
try {
  validator = require('gltf-validator');
} catch (e) {
  process.stderr.write('validate.js: the gltf-validator package is missing: ' +
                       'npm ci --prefix tests/kit/gltf\n');
  process.exit(3);
}

const file = process.argv[2];
if (!file || process.argv.length > 3) {
  process.stderr.write('usage: node validate.js FILE\n');
  process.exit(2);
}

let bytes;
try {
  bytes = fs.readFileSync(file);
} catch (e) {
  process.stderr.write('validate.js: cannot read ' + file + ': ' + e.message + '\n');
  process.exit(2);
}

const dir = path.dirname(path.resolve(file));
validator
    .validateBytes(new Uint8Array(bytes), {
      uri: path.basename(file),
      maxIssues: 0,
      writeTimestamp: false,
      externalResourceFunction: (uri) => new Promise((resolve, reject) => {
        fs.readFile(path.resolve(dir, decodeURIComponent(uri)), (err, data) => {
          if (err) reject(err.toString());
          else resolve(new Uint8Array(data));
        });
      }),
    })
    .then((report) => {
      const issues = report.issues;
      const codes = {};
      for (const m of issues.messages) codes[m.code] = (codes[m.code] || 0) + 1;
      const messages = issues.messages.slice(0, 20).map(
          (m) => ({code: m.code, severity: m.severity, message: m.message, pointer: m.pointer}));
      process.stdout.write(JSON.stringify({
        errors: issues.numErrors,
        warnings: issues.numWarnings,
        infos: issues.numInfos,
        hints: issues.numHints,
        codes: codes,
        messages: messages,
      }) + '\n');
    }, (error) => {
      process.stderr.write('validate.js: the validator could not read ' + file + ': ' + error + '\n');
      process.exit(2);
    });
