// Starts `tagtext lsp` for tagged-text files and hands its findings, hover,
// outline, completion and fixes to the editor.
"use strict";
const vscode = require("vscode");
const { LanguageClient, TransportKind } = require("vscode-languageclient/node");

let client;

function activate(context) {
  const settings = vscode.workspace.getConfiguration("tagtext");
  const command = settings.get("path", "tagtext");
  const args = ["lsp", ...settings.get("arguments", [])];
  const server = { command, args, transport: TransportKind.stdio };
  client = new LanguageClient(
    "tagtext",
    "tagtext lsp",
    { run: server, debug: server },
    { documentSelector: [{ language: "tagtext" }] }
  );
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration("tagtext")) {
        vscode.window.showInformationMessage("tagtext: reload the window to restart the language server with the new settings.");
      }
    })
  );
  return client.start().catch((error) => {
    vscode.window.showErrorMessage(`tagtext: could not start "${command} lsp": ${error.message}`);
  });
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
