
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

  // The CommonJS modules of files, by URL without its fragment, and the
  // one that runs as the program's entry point (`require.main`): shared by
  // every copy of the script, as a file loaded to be required and loaded as
  // itself is one module.
  var commonJSModulesName = "__QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED__COMMONJS_MODULES";
  if (!(commonJSModulesName in globalThis)) globalThis[commonJSModulesName] = { byUrl: new Map(), main: undefined };
  var commonJSModules = globalThis[commonJSModulesName];

  var nodeProcess = () =>
    typeof process === "object" && process !== null && Array.isArray(process.argv) ? process : undefined;

  // Whether the file is the one Node.js was asked to run (through any link
  // to it, with or without its extension). Elsewhere the first module that
  // runs as it loads is the entry point.
  var isMainFile = (filename) => {
    var node = nodeProcess();
    if (!node || typeof node.argv[1] !== "string" || typeof filename !== "string") return true;
    var fs = typeof node.getBuiltinModule === "function" ? node.getBuiltinModule("fs") : undefined;
    var real = (path) => {
      try {
        return fs ? fs.realpathSync(path) : path;
      } catch {
        return path;
      }
    };
    var main = node.argv[1];
    return [main, main + ".js", main + ".mjs", main + "/index.js"].some((path) => real(path) === filename);
  };

  // A module's own `require`: modules of the build load through
  // `__require`; on Node.js a path (a module outside the build) loads
  // through Node.js's require for the module's file, which also answers
  // `require.resolve` and `require.cache`.
  var requireOf = (meta, onNode) => {
    var native;
    var nodeRequire = () => {
      if (native) return native;
      var node = nodeProcess();
      var builtin = node && typeof node.getBuiltinModule === "function" ? node.getBuiltinModule("module") : undefined;
      if (!builtin || !meta) throw new RequireFailedError("Node.js's require is needed here (Node.js 20.16 or later)");
      return (native = builtin.createRequire(meta.url));
    };
    var require = (target) => (onNode && typeof target === "string" ? nodeRequire()(target) : __require(target));
    __defProp(require, "main", { get: () => commonJSModules.main, enumerable: true });
    if (onNode) {
      require.resolve = (request, options) => nodeRequire().resolve(request, options);
      require.resolve.paths = (request) => nodeRequire().resolve.paths(request);
      __defProp(require, "cache", { get: () => nodeRequire().cache, enumerable: true });
    }
    return require;
  };

  // The initialiser of a CommonJS module: runs the factory once and hands
  // back its exports, with a default export when they have none. `meta` is
  // the `import.meta` of a file's module, which may load twice (to be
  // required and as itself) and is one module; called with `asEntry` by
  // the instance loaded as itself. A module that throws is forgotten, and
  // runs again when next required, as Node.js does.
  var __commonJS = (factory, name, meta, onNode) => {
    var key = meta && typeof meta.url === "string" ? meta.url.split("#")[0] : undefined;
    var own;
    var init = `#init_${name}`;
    var initialiser = {
      [init](asEntry) {
        var mod = key === undefined ? own : commonJSModules.byUrl.get(key);
        if (mod) return mod.exports;
        var filename = meta && typeof meta.filename === "string" ? meta.filename : name;
        mod = { id: filename, path: meta && meta.dirname, exports: {}, filename, loaded: false, children: [] };
        if (meta) mod.require = requireOf(meta, onNode === true);
        if (key === undefined) own = mod;
        else commonJSModules.byUrl.set(key, mod);
        if (asEntry === true && commonJSModules.main === undefined && isMainFile(mod.filename)) {
          commonJSModules.main = mod;
          mod.id = ".";
        }
        try {
          // A module's top-level `this` is its exports, as Node.js gives it.
          factory.call(mod.exports, mod, mod.exports, mod.require);
        } catch (error) {
          if (key === undefined) own = undefined;
          else commonJSModules.byUrl.delete(key);
          throw error;
        }
        mod.loaded = true;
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

  // What requiring an ES module gives, as Node.js gives it: its
  // "module.exports" export where it has one, else its namespace, marked
  // `__esModule` where it has a default export (code compiled from ES
  // syntax then reads its default as `.default`).
  var requiredNamespace = (namespace) => {
    if ("module.exports" in namespace) return namespace["module.exports"];
    if (!("default" in namespace) || "__esModule" in namespace) return namespace;
    var marked = Object.create(null);
    for (let key of Object.keys(namespace))
      __defProp(marked, key, { get: () => namespace[key], enumerable: true });
    __defProp(marked, "__esModule", { value: true, enumerable: true });
    __defProp(marked, Symbol.toStringTag, { value: "Module" });
    return marked;
  };

  // Runs a module factory once: the namespace's only export when that is
  // its default, else the namespace itself. The namespace of an ES module
  // (or of a script) gives what Node.js's require of it gives: only a
  // CommonJS initialiser of its is run.
  var __require = (namespace) => {
    if (require_cache.has(namespace)) return require_cache.get(namespace);
    var target;
    if (Object.prototype.toString.call(namespace) === "[object Module]") {
      target = "default" in namespace ? namespace.default : undefined;
      if (!commonJSInitialisers.has(target)) {
        var required = requiredNamespace(namespace);
        require_cache.set(namespace, required);
        return required;
      }
    } else {
      target =
        __hasOwnProp.call(namespace, "default") && Object.keys(namespace).length === 1 ? namespace.default : namespace;
    }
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
  __defProp(__require, "main", { get: () => commonJSModules.main, enumerable: true });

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
