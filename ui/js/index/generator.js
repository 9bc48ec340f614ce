/* The password generator panel of the editor: characters or words, its preview and strength. */
MRVPage.generator = (function () {
    var B = MRVBridge, t = MRVPage.t;
    var info = { available: false, bitsPerWord: 0, minLength: 4, maxLength: 128, minWords: 3, maxWords: 12,
                 defaultWords: 5 };
    var strength = null;

    function boundedNumber(id, low, high, fallback) {
        var n = parseInt(MRV.$(id).value, 10);
        if (isNaN(n)) n = fallback;
        n = Math.max(low, Math.min(high, n));
        MRV.$(id).value = String(n);
        return n;
    }

    function mode() {
        return info.available && MRV.$("genMode").value === "passphrase" ? "passphrase" : "password";
    }

    /* The entropy in bits of len characters drawn from the chosen classes. */
    function characterBits(len, upper, lower, special, digits) {
        return len * Math.log(26 * (upper ? 1 : 0) + 26 * (lower ? 1 : 0) + 12 * (special ? 1 : 0) +
                              10 * (digits ? 1 : 0)) / Math.LN2;
    }

    /* A new password or passphrase as the generator panel is set; the panel's preview shows it. */
    function generate() {
        var result, bits;
        if (mode() === "passphrase") {
            var words = boundedNumber("genWords", info.minWords, info.maxWords, info.defaultWords);
            result = B.randomPassphrase(words, MRV.$("genSeparator").value || "-",
                                        MRV.$("genCapital").checked, MRV.$("genDigit").checked);
            bits = words * info.bitsPerWord;
        } else {
            var len = boundedNumber("genLength", info.minLength, info.maxLength, 16);
            var upper = MRV.$("genUpper").checked, lower = MRV.$("genLower").checked;
            var digits = MRV.$("genDigits").checked, special = MRV.$("genSpecial").checked;
            if (!upper && !lower && !digits && !special) upper = lower = digits = special = true;
            result = B.randomPassword(len, upper, lower, special, digits);
            bits = characterBits(len, upper, lower, special, digits);
        }
        MRV.$("genOutput").value = result;
        showStrength(bits);
        return result;
    }

    function showStrength(bits) {
        MRV.showStrength(strength, MRV.$("genOutput").value);
        MRV.$("genBits").textContent = MRV.$("genOutput").value
            ? t("#gen_Entropy", "Entropy:") + " " + Math.floor(bits) + " " + t("#gen_Bits", "bits") : "";
    }

    function setMode(next) {
        if (!info.available) next = "password";
        MRV.$("genMode").value = next;
        MRV.$("genCharOpts").className = next === "password" ? "" : "hidden";
        MRV.$("genWordOpts").className = next === "passphrase" ? "" : "hidden";
        return generate();
    }

    function setup() {
        var has = Object.prototype.hasOwnProperty;
        try {
            var given = JSON.parse(B.generatorInfo());
            for (var k in info) if (has.call(info, k) && has.call(given, k)) info[k] = given[k];
        } catch (e) {
            info.available = false;
        }
        MRV.$("genLength").min = String(info.minLength);
        MRV.$("genLength").max = String(info.maxLength);
        MRV.$("genWords").min = String(info.minWords);
        MRV.$("genWords").max = String(info.maxWords);
        MRV.$("genWords").value = String(info.defaultWords);
        /* Without a word list the panel makes passwords only. */
        MRV.$("genMode").className = info.available ? "" : "hidden";
        strength = MRV.strengthBar();
        strength.id = "genStrength";
        MRV.$("genStrength").parentNode.replaceChild(strength, MRV.$("genStrength"));
        MRV.$("genMode").onchange = function () { setMode(MRV.$("genMode").value); };
        MRV.$("genNew").onclick = generate;
        var controls = ["genLength", "genUpper", "genLower", "genDigits", "genSpecial", "genWords", "genSeparator",
                        "genCapital", "genDigit"];
        for (var i = 0; i < controls.length; i++) MRV.$(controls[i]).onchange = generate;
    }

    return {
        generate: generate,
        setMode: setMode,
        setup: setup
    };
})();
