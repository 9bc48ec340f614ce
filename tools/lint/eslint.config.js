// ESLint for the page scripts (ui/js). The pages run in QtWebKit 5.212, so the language is ES5:
// no let/const, arrow functions, classes or template strings. Each script is a plain <script>
// whose top-level names are the page's shared objects.
"use strict";
const js = require("./node_modules/@eslint/js");

const browser = {
    window: "readonly", document: "readonly", setTimeout: "readonly", clearTimeout: "readonly",
    setInterval: "readonly", clearInterval: "readonly", alert: "readonly", confirm: "readonly",
    escape: "readonly", unescape: "readonly", navigator: "readonly", location: "readonly"
};

// The shared objects of the main page, each defined by one file.
const pageObjects = {
    MRV: "readonly", MRVBridge: "readonly", MRVRecords: "readonly", MRVPage: "readonly", MRVIndex: "readonly"
};

module.exports = [
    {
        files: ["ui/js/**/*.js"],
        languageOptions: {
            ecmaVersion: 5,
            sourceType: "script",
            globals: Object.assign({}, browser, pageObjects)
        },
        rules: Object.assign({}, js.configs.recommended.rules, {
            "no-redeclare": ["error", { builtinGlobals: false }],
            "no-unused-vars": ["error", { vars: "local", args: "none", caughtErrors: "none" }],
            "no-shadow": "error",
            "no-implicit-globals": "off",
            "eqeqeq": "error",
            "no-eval": "error",
            "no-implied-eval": "error",
            "no-new-func": "error",
            "no-caller": "error",
            "no-extend-native": "error",
            "no-loop-func": "error",
            "no-throw-literal": "error",
            "no-use-before-define": ["error", { functions: false, variables: false }]
        })
    },
    {
        // The unit tests of the pure page functions run under node.
        files: ["tests/pagescript/**/*.js"],
        languageOptions: {
            ecmaVersion: 2022,
            sourceType: "commonjs",
            globals: { require: "readonly", module: "writable", __dirname: "readonly", console: "readonly", process: "readonly",
                       Buffer: "readonly", atob: "readonly" }
        },
        rules: js.configs.recommended.rules
    }
];
