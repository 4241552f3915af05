
  // Shared by every copy of the script on a page.
  var loadCacheName = "__QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED__MODULE_LOAD_CACHE";
  var registryName = "__QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED__MODULE_REGISTRY";
  if (!(loadCacheName in globalThis)) globalThis[loadCacheName] = new Map();
  if (!(registryName in globalThis)) globalThis[registryName] = new Map();

  // The initialisers `__commonJS` made, known to every copy of the script.
  var initialisersName = "__QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED__COMMONJS_INITIALISERS";
  if (!(initialisersName in globalThis)) globalThis[initialisersName] = new WeakSet();
  var commonJSInitialisers = globalThis[initialisersName];

  var RequireFailedError = class RequireFailedError extends Error {};
  var __QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED = { RequireFailedError };

  var __markAsModule = (target) => __defProp(target, "__esModule", { value: true });

  var __name = (target, value) => __defProp(target, "name", { value, configurable: true });

  // Live views of the value's own properties, never over the target's own
  // ones and never the default export.
  var __reExport = (target, module, desc) => {
    if ((module !== null && typeof module === "object") || typeof module === "function") {
      for (let key of Object.getOwnPropertyNames(module)) {
        if (key !== "default" && !__hasOwnProp.call(target, key)) {
          desc = Object.getOwnPropertyDescriptor(module, key);
          __defProp(target, key, { get: () => module[key], enumerable: desc.enumerable });
        }
      }
    }
    return target;
  };

  // The namespace view of a CommonJS value.
  var __toModule = (module) =>
    __reExport(
      __markAsModule(
        __defProp(
          module != null ? Object.create(Object.getPrototypeOf(module)) : {},
          "default",
          module && module.__esModule && "default" in Object(module)
            ? { get: () => module.default, enumerable: true }
            : { value: module, enumerable: true },
        ),
      ),
      module,
    );

  // The initialiser of a CommonJS module: runs the factory once and hands
  // back its exports, with a default export when they have none.
  var __commonJS = (factory, name) => {
    var mod;
    var hasRun = false;
    var init = `#init_${name}`;
    var initialiser = {
      [init]() {
        if (hasRun) return mod.exports;
        hasRun = true;
        mod = { exports: {} };
        // A module's top-level `this` is its exports, as Node.js gives it.
        factory.call(mod.exports, mod, mod.exports);
        var exports = mod.exports;
        // Exports that are a function or a class are their own default too,
        // as an ES module importing them expects. A frozen or sealed object
        // cannot take one. It is not enumerable: the module never exported
        // it, and code that lists or copies the exports (Object.keys,
        // JSON.stringify, a spread) must not meet it.
        if (
          exports !== null &&
          (typeof exports === "object" || typeof exports === "function") &&
          !("default" in exports) &&
          Object.isExtensible(exports)
        ) {
          var defaultValue = exports;
          __defProp(exports, "default", {
            get: () => defaultValue,
            set: (value) => {
              defaultValue = value;
            },
            enumerable: false,
          });
        }
        return mod.exports;
      },
    }[init];
    commonJSInitialisers.add(initialiser);
    return initialiser;
  };

  var require_cache = new WeakMap();

  // Runs a module factory once: the namespace's only export when that is
  // its default, else the namespace itself. The namespace of an ES module
  // (or of a script) is what requiring it gives, as in Node.js: only a
  // CommonJS initialiser of its is run.
  var __require = (namespace) => {
    if (require_cache.has(namespace)) return require_cache.get(namespace);
    var target =
      __hasOwnProp.call(namespace, "default") && Object.keys(namespace).length === 1 ? namespace.default : namespace;
    if (Object.prototype.toString.call(namespace) === "[object Module]" && !commonJSInitialisers.has(target))
      return namespace;
    if (typeof target !== "function") {
      var name =
        typeof namespace === "string"
          ? namespace
          : namespace.name || namespace.displayName || Object.prototype.toString.call(namespace);
      throw new RequireFailedError(`Couldn't find module "${name}"`);
    }
    var exports = target();
    require_cache.set(namespace, exports);
    return exports;
  };

  // A module of the node_modules bundle.
  var $$m = (packageName, modulePath, factory) => __commonJS(factory, `${packageName}/${modulePath}`);

  // The default export of a module value: an ES module's (marked
  // `__esModule`) is its `default`, a CommonJS module's is its exports, as
  // Node.js gives them.
  var defaultOf = (module) => (Object(module).__esModule && "default" in Object(module) ? module.default : module);

  // What a default import of a module of the bundle reads: its `default`
  // member gives the default export of `module` (an exports object or a
  // namespace) when read, never a copy taken at load.
  var $$dv = (module) => ({
    get default() {
      return (Object(module).__esModule && "default" in Object(module)) ||
        Object.prototype.toString.call(module) === "[object Module]"
        ? module.default
        : module;
    },
  });

  // Re-exports that load their module when first read. Unlike `export *`,
  // a list names its default export on purpose: it is re-exported too.
  var $$lzy = (target, module, names) => {
    for (let key in names) {
      if (!__hasOwnProp.call(target, key))
        __defProp(target, key, { get: () => (names[key] === "default" ? defaultOf(module()) : module()[names[key]]), enumerable: true });
    }
    return target;
  };
