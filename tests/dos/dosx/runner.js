// Runs one DOS job headless in DOSBox-X (the WebAssembly build of the `emulators` package) and
// copies the files it wrote back into the host folder it came from.
//
//   node runner.js --conf FILE --drive DIR --done NAME --timeout SECONDS
//                  [--console FILE] [--key-when TEXT [--key CODE]] [--modules DIR]
//
// --conf     dosbox.conf text; its [autoexec] must `mount c .` and run the job.
// --drive    host folder whose files become C:\; every file at the top of C: when the job is
//            over is written back there, byte for byte.
// --done     the file the job writes last; the run is over once it exists.
// --timeout  seconds for the whole run, start-up included.
// --console  where to write the console text the session showed (it drops byte E6h).
// --key-when type a key once the console text contains TEXT (redirected program output counts).
// --key      the key's code as the package numbers keys (32, the default, is the space bar).
// --modules  the node_modules folder that holds `emulators`; default: the one beside this file.
//
// Exit status: 0 the job finished; 2 it did not within the timeout (whatever was there is still
// written back); 3 the emulator crashed (nothing written back); 1 bad arguments or set-up.
// Every failure is one line on standard error: the package's minified source never reaches it.
"use strict";

const fs = require("fs");
const path = require("path");

const EXIT_FINISHED = 0;
const EXIT_USAGE = 1;
const EXIT_TIMEOUT = 2;
const EXIT_CRASH = 3;
const POLL_MS = 100;
// ci.exit() has been seen to hang on a wedged machine; past this the process just ends.
const EXIT_GRACE_MS = 2000;
const KEY_SPACE = 32;

let stage = "start-up";

function fail(status, message) {
    process.stderr.write(`dosx runner: ${message}\n`);
    process.exit(status);
}

// The first line of whatever was thrown, never its stack: a wasm trap's stack is useless here
// and a thrown source excerpt can be hundreds of kilobytes.
function oneLine(thrown) {
    const text = thrown instanceof Error ? thrown.message : String(thrown);
    return text.split("\n")[0].slice(0, 200);
}

for (const event of ["uncaughtException", "unhandledRejection"]) {
    process.on(event, (thrown) => fail(EXIT_CRASH, `DOSBox-X crashed (${stage}): ${oneLine(thrown)}`));
}

function parseArgs(argv) {
    const options = { key: KEY_SPACE };
    const names = {
        "--conf": "conf", "--drive": "drive", "--done": "done", "--timeout": "timeout",
        "--console": "console", "--key-when": "keyWhen", "--key": "key", "--modules": "modules",
    };
    for (let i = 0; i < argv.length; i += 2) {
        const name = names[argv[i]];
        if (name === undefined || i + 1 >= argv.length) fail(EXIT_USAGE, `bad argument ${argv[i]}`);
        options[name] = argv[i + 1];
    }
    for (const required of ["conf", "drive", "done", "timeout"]) {
        if (options[required] === undefined) fail(EXIT_USAGE, `--${required} is required`);
    }
    options.timeout = Number(options.timeout);
    options.key = Number(options.key);
    if (!(options.timeout > 0)) fail(EXIT_USAGE, "--timeout must be a positive number of seconds");
    if (!Number.isInteger(options.key) || options.key <= 0) fail(EXIT_USAGE, "--key must be a key code");
    return options;
}

function loadEmulators(modules) {
    const dist = modules === undefined
        ? path.dirname(require.resolve("emulators/dist/emulators.js", { paths: [__dirname] }))
        : path.join(modules, "emulators", "dist");
    require(path.join(dist, "emulators.js"));  // sets global.emulators
    // The package fetches its .wasm files relative to this prefix, which must end in a slash.
    global.emulators.pathPrefix = dist + path.sep;
    return global.emulators;
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

function topFiles(tree) {
    return (tree.nodes || []).filter((node) => node.nodes === null).map((node) => node.name);
}

async function main() {
    const options = parseArgs(process.argv.slice(2));
    const deadline = Date.now() + options.timeout * 1000;
    let conf;
    const init = [];
    try {
        conf = fs.readFileSync(options.conf, "latin1");
        for (const name of fs.readdirSync(options.drive)) {
            const file = path.join(options.drive, name);
            if (fs.statSync(file).isFile()) {
                init.push({ path: name, contents: new Uint8Array(fs.readFileSync(file)) });
            }
        }
    } catch (error) {
        fail(EXIT_USAGE, `cannot read the job: ${oneLine(error)}`);
    }

    stage = "loading the package";
    const emulators = loadEmulators(options.modules);
    init.unshift({ dosboxConf: conf, jsdosConf: { version: emulators.version } });
    stage = "starting the machine";
    const ci = await emulators.dosboxXNode(init);

    let consoleText = "";
    let keyTyped = options.keyWhen === undefined;
    ci.events().onStdout((text) => {
        consoleText += text;
        if (!keyTyped && consoleText.includes(options.keyWhen)) {
            keyTyped = true;
            ci.simulateKeyPress(options.key);
        }
    });

    stage = "running the job";
    let finished = false;
    while (Date.now() < deadline) {
        if (topFiles(await ci.fsTree()).includes(options.done)) {
            finished = true;
            break;
        }
        await sleep(POLL_MS);
    }

    stage = "reading the results";
    for (const name of topFiles(await ci.fsTree())) {
        fs.writeFileSync(path.join(options.drive, name), await ci.fsReadFile(name));
    }
    if (options.console !== undefined) fs.writeFileSync(options.console, consoleText);

    stage = "stopping the machine";
    await Promise.race([ci.exit(), sleep(EXIT_GRACE_MS)]);
    if (!finished) fail(EXIT_TIMEOUT, `${options.done} did not appear within ${options.timeout} s`);
    process.exit(EXIT_FINISHED);
}

main();
