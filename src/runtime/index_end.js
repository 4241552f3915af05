
  return runtime;
})();
// ---
// Public exports from runtime
// Compatible with Qir's Runtime Environment and web browsers.
export var $$m = "$primordials" in globalThis ? $primordials.require : QIR_RUNTIME.$$m;
export var __HMRModule = QIR_RUNTIME.__HMRModule;
export var __FastRefreshModule = QIR_RUNTIME.__FastRefreshModule;
export var __HMRClient = QIR_RUNTIME.__HMRClient;
export var __markAsModule = QIR_RUNTIME.__markAsModule;
export var $$lzy = QIR_RUNTIME.$$lzy;
export var $$dv = QIR_RUNTIME.$$dv;
export var __toModule = QIR_RUNTIME.__toModule;
export var __commonJS = QIR_RUNTIME.__commonJS;
export var __require = QIR_RUNTIME.__require;
export var __name = QIR_RUNTIME.__name;
export var __export = QIR_RUNTIME.__export;
export var __reExport = QIR_RUNTIME.__reExport;
// The getters of bundled modules' exports that are written again.
export var $$live = QIR_RUNTIME.__export;
