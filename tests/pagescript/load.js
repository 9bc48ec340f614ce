// Loads page scripts into a fresh context the way the page does (one global scope), with the
// little of the browser they touch at load time.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const uiDir = process.env.MORVANE_UI_DIR || path.join(__dirname, "..", "..", "ui");

function loadScripts(files) {
    const context = vm.createContext({ window: { atob: atob } });
    for (const file of files) {
        const full = path.join(uiDir, file);
        vm.runInContext(fs.readFileSync(full, "utf8"), context, { filename: full });
    }
    return context;
}

module.exports = { loadScripts };
