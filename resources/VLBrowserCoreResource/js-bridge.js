// The page side of the native bridge. The browser loads it, after the web channel's own script,
// into pages of the origins it lets call native code, once the page has loaded.
//
// Values go to native code in a typed text form: a type letter, ":", then the value
// ("a" list of typed elements separated by U+000C, "b" true/false, "d" milliseconds since 1970,
// "e" a script error as JSON, "n" number, "o" a reference to a kept object, "s" text,
// "u" undefined, "x" null).
(function () {
    'use strict';
    if (typeof window.VLScriptObject === 'object')
        return;

    var nextReference = 1;
    var nextCallback = 1;
    var callbacks = {};
    var port = null;

    function errorText(error) {
        var frame = /\(?([^\s()]+):(\d+):\d+\)?\s*$/.exec(String(error.stack || '').split('\n')[1] || '');
        return JSON.stringify({
            name: String(error.name),
            message: String(error.message),
            source: frame ? frame[1] : '',
            line: frame ? Number(frame[2]) : 0
        });
    }

    function typed(value) {
        if (value === undefined)
            return 'u:';
        if (value === null)
            return 'x:';
        switch (typeof value) {
        case 'boolean':
            return 'b:' + value;
        case 'number':
            return 'n:' + value;
        case 'string':
            return 's:' + value;
        case 'object':
        case 'function':
            if (value instanceof Date)
                return 'd:' + value.getTime();
            if (value instanceof Error)
                return 'e:' + errorText(value);
            if (Array.isArray(value))
                return 'a:' + value.map(typed).join('\f');
            return 'o:' + bridge.makeReference(value);
        default:
            return 's:' + String(value);
        }
    }

    function ring() {
        if (port && bridge.calls.length > 0)
            port.callsQueued();
    }

    var bridge = {
        ref: {},
        calls: [],
        makeReference: function (object) {
            var id = nextReference++;
            bridge.ref[id] = object;
            return 'VLScriptObject.ref[' + id + ']';
        },
        // A script function that queues a call of the native callback blockId.
        invocation: function (blockId) {
            return function () {
                bridge.calls.push({ inv: blockId, args: Array.prototype.slice.call(arguments) });
                ring();
            };
        },
        callFunction: function (fn, thisObject, args) {
            return typed(fn.apply(thisObject, args || []));
        },
        callFunctionOrGetValue: function (object, name) {
            var member = object[name];
            return typed(typeof member === 'function' ? member.call(object) : member);
        },
        valueToString: typed,
        propsOf: function (object) {
            var keys = [];
            for (var key in object)
                keys.push(key);
            return typed(keys);
        },
        // Calls the native message ("namespace.message", or "message" for the default receiver)
        // with a list of arguments; callback, if any, gets {status, userInfo, keepCallback}.
        callNative: function (message, args, callback) {
            var call = { sel: String(message), args: args || [] };
            if (typeof callback === 'function') {
                call.callbackId = 'callback-' + nextCallback++;
                callbacks[call.callbackId] = callback;
            }
            bridge.calls.push(call);
            ring();
        },
        nativeCallback: function (callbackId, result) {
            var callback = callbacks[callbackId];
            if (!callback)
                return;
            if (!result.keepCallback)
                delete callbacks[callbackId];
            callback(result);
        }
    };
    window.VLScriptObject = bridge;

    if (typeof QWebChannel === 'function' && typeof qt === 'object' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            port = channel.objects.vlScriptPort || null;
            ring();
        });
    }
})();
