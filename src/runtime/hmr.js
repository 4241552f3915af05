
  // The hot-reload section: the page's client of the development server's
  // websocket, the stylesheet swap and the records of hot-reloadable
  // modules. Only a page defines it; elsewhere the classes stay undefined.
  var __HMRModule, __FastRefreshModule, __HMRClient;
  // Where a worker's modules tell the page's client their ids.
  var kWorkerModulesChannel = "qir-hmr-worker-modules";
  if (typeof window !== "undefined") {
    var runOnce = false;
    var clientStartTime = 0;
    var __hmrlog = {
      debug: (...args) => console.debug(...args),
      error: (...args) => console.error(...args),
      log: (...args) => console.log(...args),
      warn: (...args) => console.warn(...args),
    };
    var formatDuration = (ms) => Math.round(ms * 1000) / 1000;
    var twoWayEnum = (names) => {
      var table = {};
      names.forEach((name, value) => {
        table[(table[name] = value)] = name;
      });
      return table;
    };
    var CSSUpdateMethod = twoWayEnum(["cssObjectModel", "blobURL"]);
    var ReloadBehavior = twoWayEnum(["fullReload", "hotReload", "ignore"]);
    var isOpenOrConnecting = (socket) =>
      !!socket && (socket.readyState === WebSocket.OPEN || socket.readyState === WebSocket.CONNECTING);
    // The decimal number that follows `prefix` at the start of `text`, up
    // to the next ")"; -1 when the text does not have that form.
    var markerNumber = (text, prefix) => {
      if (!text || !text.startsWith(prefix)) return [-1, -1];
      var end = text.indexOf(")", prefix.length + 1);
      if (end === -1) return [-1, -1];
      var value = Number(text.substring(prefix.length, end).trim());
      return [Number.isInteger(value) ? value : -1, end];
    };

    // Stylesheets are found by the @supports markers that the server's CSS
    // bundling writes at their start.
    var CSSLoader = class CSSLoader {
      constructor() {
        this.updateMethod =
          typeof CSSStyleSheet !== "undefined" && "replaceSync" in CSSStyleSheet.prototype
            ? CSSUpdateMethod.cssObjectModel
            : CSSUpdateMethod.blobURL;
        this.decoder = null;
        this.hmr = null;
      }

      findCSSLinkTag(id) {
        var adopted = document.adoptedStyleSheets;
        if (this.updateMethod === CSSUpdateMethod.cssObjectModel && adopted && adopted.length) {
          for (var i = 0; i < adopted.length; i++) if (this.matchSheet(adopted[i], id)) return CSSLoader.cssLoadId;
        }
        var sheets = document.styleSheets;
        for (var j = 0; j < sheets.length; j++) if (this.matchSheet(sheets[j], id)) return CSSLoader.cssLoadId;
        var last = CSSLoader.cssLoadId;
        last.id = 0;
        last.bundle_id = 0;
        last.node = null;
        last.file = "";
        last.sheet = null;
        return null;
      }

      matchSheet(sheet, id) {
        var rules;
        try {
          rules = sheet.cssRules;
        } catch (error) {
          return false;
        }
        if (sheet.disabled || !rules || rules.length === 0) return false;
        var first = rules[0];
        if (first.type !== 12) return false;
        var [bundleId] = markerNumber(first.conditionText, "(hmr-bid:");
        if (bundleId === -1) return false;
        CSSLoader.cssLoadId.bundle_id = bundleId;
        for (var i = 1; i < rules.length; i++) if (this.findMatchingSupportsRule(rules[i], id, sheet)) return true;
        return false;
      }

      findMatchingSupportsRule(rule, id, sheet) {
        if (rule.type !== 12) return false;
        var text = rule.conditionText;
        var [fileId, end] = markerNumber(text, "(hmr-wid:");
        if (fileId === -1 || fileId !== id) return false;
        var file = text.indexOf("(hmr-file:", end);
        if (file === -1) return false;
        var open = text.indexOf('"', file + "(hmr-file:".length);
        if (open === -1) return false;
        var close = text.indexOf('"', open + 1);
        if (close === -1) return false;
        var path = text.substring(open + 1, close);
        if (path.length < 2) return false;
        var last = CSSLoader.cssLoadId;
        last.id = id;
        last.node = sheet.ownerNode;
        last.sheet = sheet;
        last.file = path;
        return true;
      }

      handleBuildSuccess(bytes, build, timestamp) {
        var start = performance.now();
        var match = this.findCSSLinkTag(build.id);
        if (!match) {
          __hmrlog.debug("Skipping unused CSS.");
          return;
        }
        if (!bytes.length) {
          __hmrlog.debug("Skipping empty file");
          return;
        }
        var file = match.file;
        if (this.updateMethod === CSSUpdateMethod.blobURL) {
          var url = URL.createObjectURL(new Blob([bytes], { type: "text/css" }));
          var node = match.node;
          // Revoked once the link has read it: revoking at once can cut
          // the load short.
          var revoke = () => URL.revokeObjectURL(url);
          node.addEventListener("load", revoke, { once: true });
          node.addEventListener("error", revoke, { once: true });
          setTimeout(() => {
            __hmrlog.log(
              "Reloaded in",
              formatDuration(performance.now() - start) + (timestamp - build.from_timestamp) + "ms",
              "-",
              file,
            );
          }, 0);
          node.setAttribute("href", url);
          return;
        }
        this.decoder = this.decoder || new TextDecoder("utf-8");
        var text = this.decoder.decode(bytes);
        var owner = match.node;
        if (!owner || owner.tagName === "HTML") {
          match.sheet.replaceSync(text);
        } else if (owner.tagName === "LINK" || owner.tagName === "STYLE") {
          // Later changes of this stylesheet find it among the adopted ones.
          var sheet = new CSSStyleSheet();
          sheet.replaceSync(text);
          owner.remove();
          document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
        }
      }

      filePath(notification) {
        var match = this.findCSSLinkTag(notification.id);
        return match ? match.file : null;
      }

      bundleId() {
        return CSSLoader.cssLoadId.bundle_id;
      }
    };
    CSSLoader.cssLoadId = { id: 0, bundle_id: 0, node: null, file: "", sheet: null };

    var HMRClient = class HMRClient {
      constructor() {
        this.socket = undefined;
        this.hasWelcomed = false;
        this.reconnect = 0;
        this.epoch = 0;
        this.javascriptReloader = Reloader.disable;
        this.loaders = { css: new CSSLoader() };
        this.nextReconnectAttempt = 0;
        this.reconnectDelay = 16;
        this.builds = new Map();
        this.verbose = false;
        this.buildCommandBuf = new Uint8Array(9);
        this.buildCommandWord = new Uint32Array(1);
        this.buildCommandWordBytes = new Uint8Array(this.buildCommandWord.buffer);
        this.disableReconnect = false;
        // The build commands not yet answered, oldest first: the server
        // answers them in order, and its build failures name no module.
        this.pendingBuilds = [];
        // The entity tag of the script this runtime came from (the
        // node_modules bundle or __runtime.js), to tell a restarted server
        // with other packages from the same one.
        this.bundleTag = null;
        // The modules the page's workers run: they have no client of their
        // own, so an edit of one reloads the page.
        this.workerModules = new Set();
        // When each change of a module nothing here runs yet was heard: a
        // worker that started before it may have fetched the old text and
        // report the module only later.
        this.unplacedChanges = new Map();
        this.handleOpen = this.handleOpen.bind(this);
        this.handleClose = this.handleClose.bind(this);
        this.handleError = this.handleError.bind(this);
        this.handleMessage = this.handleMessage.bind(this);
        this.attemptReconnect = this.attemptReconnect.bind(this);
      }

      static activate(verbose = false) {
        if (HMRClient.client || typeof location === "undefined" || typeof WebSocket === "undefined") return;
        var client = new HMRClient();
        client.verbose = verbose;
        client.start();
        HMRClient.client = client;
        globalThis["QIR_HMR"] = client;
      }

      start() {
        if (runOnce) {
          __hmrlog.warn("Attempted to start HMR client multiple times. This may be a bug.");
          return;
        }
        this.loaders.css.hmr = this;
        runOnce = true;
        if (typeof BroadcastChannel === "function") {
          var workers = new BroadcastChannel(kWorkerModulesChannel);
          workers.onmessage = (event) => this.handleWorkerModule(event.data);
          if (workers.unref) workers.unref();
        }
        this.connect();
        var previous = globalThis.onbeforeunload;
        globalThis.onbeforeunload = (event) => {
          this.disableReconnect = true;
          if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.close(4990, "unload");
          if (typeof previous === "function") return previous.call(globalThis, event);
        };
      }

      handleWorkerModule(report) {
        if (!report || typeof report.id !== "number") return;
        this.workerModules.add(report.id);
        var changed = this.unplacedChanges.get(report.id);
        if (changed === undefined || !(report.started <= changed)) return;
        this.unplacedChanges.delete(report.id);
        this.reloadForWorkerModule();
      }

      reloadForWorkerModule() {
        if (this.javascriptReloader === Reloader.disable) return;
        __hmrlog.log("A module of a worker changed: reloading the page");
        this.performFullReload();
      }

      connect() {
        if (isOpenOrConnecting(this.socket)) return;
        clientStartTime = performance.now();
        var scheme = location.protocol === "https:" ? "wss" : "ws";
        var url = location.origin.replace(/^[a-z]+/i, scheme) + "/_api.hmr";
        this.socket = new WebSocket(url, ["qir-hmr"]);
        this.socket.binaryType = "arraybuffer";
        this.socket.onopen = this.handleOpen;
        this.socket.onclose = this.handleClose;
        this.socket.onerror = this.handleError;
        this.socket.onmessage = this.handleMessage;
      }

      handleOpen() {
        clearTimeout(this.nextReconnectAttempt);
        // Answers to commands of an earlier connection never come.
        this.pendingBuilds.length = 0;
        setTimeout(() => {
          if (this.socket && this.socket.readyState === WebSocket.OPEN) {
            clearTimeout(this.nextReconnectAttempt);
            this.reconnectDelay = 16;
          }
        }, 16);
      }

      handleClose() {
        if (this.reconnect !== 0 || this.disableReconnect) return;
        this.debouncedReconnect();
      }

      handleError(event) {
        __hmrlog.error("Websocket error", event.error);
        if (this.reconnect === 0) this.debouncedReconnect();
      }

      debouncedReconnect() {
        if (isOpenOrConnecting(this.socket)) return;
        clearTimeout(this.nextReconnectAttempt);
        this.nextReconnectAttempt = setTimeout(this.attemptReconnect, this.reconnectDelay);
      }

      attemptReconnect() {
        clearTimeout(this.nextReconnectAttempt);
        if (isOpenOrConnecting(this.socket)) return;
        this.connect();
        this.reconnectDelay += Math.floor(Math.random() * 128);
      }

      // Free slots hold 0, which names no module. The whole array is
      // searched: during a reload the fork in use counts only the slots
      // before the changed module.
      indexOfModuleId(id) {
        return id ? HMRModule.dependencies.graph.indexOf(id) : -1;
      }

      // A message that cannot be decoded changes nothing: the page keeps
      // its code, and the console names the module it was about when that
      // is known.
      handleMessage(event) {
        var bytes = new Uint8Array(event.data);
        var header;
        try {
          header = decodeWebsocketMessage(new ByteBuffer(bytes));
          var body = new ByteBuffer(bytes.subarray(5));
          switch (header.kind) {
            case WebsocketMessageKind.build_fail:
              this.handleBuildFailure(body, header.timestamp);
              break;
            case WebsocketMessageKind.build_success:
              this.handleBuildSuccess(body, header.timestamp);
              break;
            case WebsocketMessageKind.file_change_notification:
              this.handleFileChangeNotification(body, header.timestamp);
              break;
            case WebsocketMessageKind.welcome:
              this.handleWelcome(body);
              break;
          }
        } catch (error) {
          var answer = header && (header.kind === WebsocketMessageKind.build_success || header.kind === WebsocketMessageKind.build_fail);
          var request = answer ? this.pendingBuilds.shift() : undefined;
          __hmrlog.error(
            "Hot reload: a message from the server could not be read" + (request ? " (update of " + request.path + ")" : ""),
            error,
          );
        }
      }

      handleWelcome(body) {
        __hmrlog.log("HMR connected in", formatDuration(performance.now() - clientStartTime), "ms");
        clientStartTime = performance.now();
        this.hasWelcomed = true;
        var welcome = decodeWebsocketMessageWelcome(body);
        var restarted = this.epoch !== 0 && welcome.epoch !== this.epoch;
        this.epoch = welcome.epoch;
        this.javascriptReloader = welcome.javascriptReloader;
        if (this.epoch === 0) __hmrlog.warn("Internal HMR error");
        // The timestamps of another server run count from another start:
        // none of the recorded ones says anything about the new ones.
        if (restarted) this.builds.clear();
        this.checkBundleTag(restarted);
      }

      // After a restart: other packages reload the page; the same ones keep
      // it, and its files are asked for again, since the new server watches
      // only what it has served.
      checkBundleTag(restarted) {
        var url = typeof import.meta === "object" && import.meta ? import.meta.url : "";
        if (!url || typeof fetch !== "function") return;
        fetch(url, { method: "HEAD", cache: "no-store" }).then(
          (response) => {
            var tag = response.headers.get("ETag");
            if (restarted && this.bundleTag && tag !== this.bundleTag) {
              __hmrlog.log("The server restarted with other packages: reloading the page");
              this.performFullReload();
              return;
            }
            if (tag) this.bundleTag = tag;
            if (restarted) this.watchAgain();
          },
          () => {
            if (restarted) this.watchAgain();
          },
        );
      }

      watchAgain() {
        var paths = new Set();
        var graph = HMRModule.dependencies;
        for (var i = 0; i < graph.graph_used; i++) if (graph.modules[i]) paths.add(graph.modules[i].file_path);
        var sheets = [...(document.adoptedStyleSheets || []), ...document.styleSheets];
        for (var sheet of sheets) {
          var rules;
          try {
            rules = sheet.cssRules;
          } catch (error) {
            continue;
          }
          for (var rule of rules) {
            var text = rule.type === 12 ? rule.conditionText : "";
            var at = text.indexOf('(hmr-file:"');
            if (at === -1) continue;
            var end = text.indexOf('"', at + 11);
            if (end > at + 11) paths.add(text.substring(at + 11, end));
          }
        }
        for (var path of paths) fetch(location.origin + "/" + path, { cache: "no-store" }).catch(() => {});
      }

      handleFileChangeNotification(body, timestamp) {
        var notification = decodeWebsocketMessageFileChangeNotification(body);
        var id = notification.id;
        var path = null;
        if (notification.loader === Loader.css) {
          path = this.loaders.css.filePath(notification);
        } else {
          var index = this.indexOfModuleId(id);
          if (index > -1) path = HMRModule.dependencies.modules[index].file_path;
        }
        if (notification.loader === Loader.file) {
          // A file the page shows as it is (the page itself, an image it
          // imports, a picture a stylesheet names): nothing rebuilds it, so
          // the page loads again, unless reloading is off.
          if (this.javascriptReloader === Reloader.disable) return;
          __hmrlog.log("A file of the page changed: reloading the page");
          this.performFullReload();
          return;
        }
        if (!path && this.workerModules.has(id)) {
          this.reloadForWorkerModule();
          return;
        }
        if (!path && notification.loader === Loader.json) {
          // A JSON module has no record of its own to update: its importers
          // read it once, so the page loads again.
          __hmrlog.log("A JSON module changed: reloading the page");
          this.performFullReload();
          return;
        }
        if (!path) {
          this.unplacedChanges.set(id, performance.timeOrigin + performance.now());
          if (this.verbose) __hmrlog.debug("Unknown module changed, skipping");
          return;
        }
        if ((this.builds.has(id) ? this.builds.get(id) : -Infinity) > timestamp) {
          __hmrlog.debug("Received stale update for " + path);
          return;
        }
        var behavior = ReloadBehavior.ignore;
        switch (notification.loader) {
          case Loader.css:
            this.builds.set(id, timestamp);
            id = this.loaders.css.bundleId();
            this.builds.set(id, timestamp);
            behavior = ReloadBehavior.hotReload;
            break;
          case Loader.js:
          case Loader.jsx:
          case Loader.json:
          case Loader.ts:
          case Loader.tsx:
            switch (this.javascriptReloader) {
              case Reloader.fast_refresh:
                this.builds.set(id, timestamp);
                behavior = ReloadBehavior.hotReload;
                break;
              case Reloader.live:
                behavior = ReloadBehavior.fullReload;
                break;
            }
            break;
        }
        if (behavior === ReloadBehavior.hotReload) {
          var command = this.buildCommandBuf;
          command[0] = WebsocketCommandKind.build;
          this.buildCommandWord[0] = timestamp;
          command.set(this.buildCommandWordBytes, 1);
          this.buildCommandWord[0] = id;
          command.set(this.buildCommandWordBytes, 5);
          this.socket.send(command);
          this.pendingBuilds.push({ id, path });
          if (this.verbose) __hmrlog.debug("Requesting update for " + path);
        } else if (behavior === ReloadBehavior.fullReload) {
          this.performFullReload();
        }
      }

      // The oldest unanswered command: the one a reply answers.
      takePendingBuild(id) {
        var at = this.pendingBuilds.findIndex((request) => request.id === id);
        return this.pendingBuilds.splice(at === -1 ? 0 : at, 1)[0];
      }

      handleBuildSuccess(body, timestamp) {
        var build = decodeWebsocketMessageBuildSuccess(body);
        this.takePendingBuild(build.id);
        var newest = this.builds.has(build.id) ? this.builds.get(build.id) : -Infinity;
        if (newest > build.from_timestamp) {
          if (this.verbose)
            __hmrlog.debug(
              'Ignoring outdated update for "' + build.module_path + '".\n  Expected: >=',
              newest,
              "\n   Received:",
              build.from_timestamp,
            );
          return;
        }
        var bytes = body.data.subarray(body.index);
        if (build.loader === Loader.css) {
          this.loaders.css.handleBuildSuccess(bytes, build, timestamp);
          return;
        }
        var index = this.indexOfModuleId(build.id);
        if (index === -1) {
          if (this.verbose) __hmrlog.debug("Skipping reload for unknown module id:", build.id);
          return;
        }
        var path = HMRModule.dependencies.modules[index].file_path;
        if (this.verbose) __hmrlog.debug("Preparing to reload", path);
        var reload = new HotReload(build.id, index, build, bytes, ReloadBehavior.hotReload);
        reload.timings.notify = timestamp - build.from_timestamp;
        reload.run().then(
          (done) => {
            if (!done) return;
            var [module, timings] = done;
            __hmrlog.log("Reloaded in " + formatDuration(timings.total) + "ms :", module.file_path);
          },
          (error) => {
            if (error instanceof ThrottleModuleUpdateError) return;
            __hmrlog.error("Hot Module Reload failed!", path, error);
            debugger;
          },
        );
      }

      // The server's failures carry no module: the failed command is the
      // oldest one not yet answered.
      handleBuildFailure(body, timestamp) {
        var failure = decodeWebsocketMessageBuildFailure(body);
        var request = this.takePendingBuild(failure.id);
        var id = failure.id || (request ? request.id : 0);
        var index = this.indexOfModuleId(id);
        var path =
          failure.module_path || (request ? request.path : index > -1 ? HMRModule.dependencies.modules[index].file_path : "");
        if ((index > -1 || request) && this.builds.get(id)) {
          var details = failure.log.msgs.map((message) => {
            var location = message.data.location;
            var where = location ? location.file + ":" + location.line + ":" + location.column + ": " : "";
            return where + (message.data.text || "");
          });
          __hmrlog.error("Build failed", path, ...details);
        }
      }

      performFullReload() {
        if (typeof location === "undefined") return;
        if (this.socket && this.socket.readyState === WebSocket.OPEN) {
          this.reconnect = 1;
          this.socket.close();
        }
        location.reload();
      }
    };
    HMRClient.client = undefined;

    var DependencyGraph = class DependencyGraph {
      constructor() {
        this.modules = [];
        this.graph = new Uint32Array(0);
        this.graph_used = 0;
      }
      loadDefaults() {
        this.modules = new Array(32);
        this.graph = new Uint32Array(32);
        this.graph_used = 0;
      }
      static loadWithDefaults() {
        var graph = new DependencyGraph();
        graph.loadDefaults();
        return graph;
      }
      fork(offset) {
        var graph = new DependencyGraph();
        graph.modules = this.modules.slice();
        graph.graph = this.graph.slice();
        graph.graph_used = offset;
        return graph;
      }
    };

    var HMRModule = class HMRModule {
      constructor(id, file_path) {
        this.id = id;
        this.file_path = file_path;
        Object.defineProperty(this, "name", {
          get() {
            return this.file_path;
          },
          enumerable: false,
          configurable: false,
        });
        this.exports = {};
        this._exports = {};
        this.additional_files = [];
        this.additional_updaters = [];
        this._load = function () {};
        if (!HMRModule.dependencies) HMRModule.dependencies = HMRModule._dependencies;
        var graph = HMRModule.dependencies;
        this.graph_index = graph.graph_used++;
        if (this.graph_index >= graph.graph.length) {
          var grown = new Uint32Array(graph.graph.length * 4);
          grown.set(graph.graph);
          graph.graph = grown;
          graph.modules.length = grown.length;
        }
        graph.modules[this.graph_index] = this;
        graph.graph[this.graph_index] = id;
      }

      update() {
        for (var updater of this.additional_updaters) updater(this.exports);
        this._update(this.exports);
      }

      exportAll(object) {
        for (var key in object) {
          this._exports[key] = object[key];
          Object.defineProperty(this.exports, key, { get: object[key], enumerable: true, configurable: true });
        }
      }
    };
    HMRModule._dependencies = DependencyGraph.loadWithDefaults();
    HMRModule.dependencies = HMRModule._dependencies;

    var FastRefreshLoader = {
      RefreshRuntime: null,
      isUpdateInProgress: false,
      hasInjectedFastRefresh: false,
      performFullRefresh() {
        HMRClient.client.performFullReload();
      },
    };

    var FastRefreshModule = class FastRefreshModule extends HMRModule {
      constructor(id, file_path, RefreshRuntime) {
        super(id, file_path);
        this.isRefreshBoundary = false;
        this.refreshRuntimeBaseID = (file_path.length > 7 ? id.toString(36) : file_path) + "/";
        // A namespace of the CommonJS package may hold it as its default.
        if (RefreshRuntime && typeof RefreshRuntime.register !== "function" && RefreshRuntime.default)
          RefreshRuntime = RefreshRuntime.default;
        FastRefreshModule.injectHook(RefreshRuntime);
      }

      // The refresh runtime's hook must be in place before a React renderer
      // loads (it looks for the hook once); the bundle calls this as it loads.
      static injectHook(RefreshRuntime) {
        if (RefreshRuntime && typeof RefreshRuntime.register !== "function" && RefreshRuntime.default)
          RefreshRuntime = RefreshRuntime.default;
        if (!FastRefreshLoader.RefreshRuntime) FastRefreshLoader.RefreshRuntime = RefreshRuntime;
        if (!FastRefreshLoader.hasInjectedFastRefresh) {
          FastRefreshLoader.RefreshRuntime.injectIntoGlobalHook(globalThis);
          FastRefreshLoader.hasInjectedFastRefresh = true;
        }
      }

      $r_(Component, id) {
        FastRefreshLoader.RefreshRuntime.register(Component, this.refreshRuntimeBaseID + id);
      }

      $r(Component) {
        if (FastRefreshLoader.RefreshRuntime.isLikelyComponentType(Component))
          this.$r_(Component, Component.name || Component.displayName);
      }

      exportAll(object) {
        super.exportAll(object);
        var runtime = FastRefreshLoader.RefreshRuntime;
        var count = 0;
        var allComponents = true;
        for (var key in object) {
          if (key === "__esModule") continue;
          count++;
          var value = object[key]();
          if (runtime.isLikelyComponentType(value)) this.$r_(value, key);
          else allComponents = false;
        }
        this.isRefreshBoundary = count > 0 && allComponents;
      }

      loaded(update) {
        this._update = update;
      }
    };

    var pendingUpdateCount = 0;
    // Reloads run one after another: two at once would register the records
    // of both imports in whichever fork was made last. A reload whose module
    // has a newer build waiting is skipped: that build's code replaces it.
    var reloadQueue = Promise.resolve();
    var reloadCount = 0;
    var newestReload = new Map();
    var ThrottleModuleUpdateError = class ThrottleModuleUpdateError extends Error {};

    var HotReload = class HotReload {
      constructor(module_id, module_index, build, bytes, reloader) {
        this.module_id = module_id;
        this.module_index = module_index;
        this.build = build;
        this.bytes = bytes;
        this.reloader = reloader;
        this.timings = { notify: 0, decode: 0, import: 0, callbacks: 0, total: 0, start: 0 };
      }

      run() {
        pendingUpdateCount++;
        var ended = () => {
          pendingUpdateCount--;
        };
        var turn = ++reloadCount;
        newestReload.set(this.module_id, turn);
        var result = reloadQueue.then(() => this.reload(turn));
        reloadQueue = result.then(ended, ended);
        return result;
      }

      async reload(turn) {
        if (newestReload.get(this.module_id) !== turn)
          throw new ThrottleModuleUpdateError("A newer update of " + this.build.module_path + " is waiting");
        var start = performance.now();
        var index = this.module_index;
        var kept = HMRModule.dependencies;
        var keptUsed = kept.graph_used;
        var oldModule = kept.modules[index];
        // A module that is no refresh boundary is not run again: its new code
        // would repeat its effects on the live page (a second root, a custom
        // element defined twice) only for the page to load again.
        if (!oldModule || !oldModule.isRefreshBoundary) {
          FastRefreshLoader.performFullRefresh();
          return null;
        }
        // The new code registers its records from the changed slot on, apart
        // from the graph in use until its import has succeeded.
        var fork = kept.fork(index);
        HMRModule.dependencies = fork;
        var url = URL.createObjectURL(new Blob([this.bytes], { type: "text/javascript" }));
        try {
          await import(url);
        } catch (error) {
          HMRModule.dependencies = kept;
          URL.revokeObjectURL(url);
          throw error;
        }
        this.timings.import = performance.now() - start;
        // The slots after the changed module's records still hold the
        // modules loaded after it: they stay in use, and a module loaded
        // later takes a slot after them.
        if (fork.graph_used < keptUsed) fork.graph_used = keptUsed;
        URL.revokeObjectURL(url);
        this.bytes = null;
        var path = this.build.module_path;
        if (HotReload.VERBOSE) __hmrlog.debug("Re-imported", path, "in", formatDuration(this.timings.import), ". Running callbacks");

        var callbacksStart = performance.now();
        var module = fork.modules[index];
        var updaters = module ? module.additional_updaters.slice() : [];
        var boundary = false;
        try {
          // New code that registered no record leaves the old one in its slot:
          // it must not become its own updater.
          if (oldModule && oldModule !== module) module.additional_updaters.push(oldModule.update.bind(oldModule));
          for (var slot = 0; slot <= index; slot++) {
            var record = fork.modules[slot];
            var exports = record.exports;
            var handled = !exports.__hmrDisable;
            if (typeof exports.dispose === "function") {
              exports.dispose();
              handled = true;
            }
            if (typeof exports.accept === "function") {
              exports.accept();
              handled = true;
            }
            if (!handled) record.update();
          }
          // Only the changed module's own record decides: the records before
          // it are modules it may import, and a component among them says
          // nothing about whether refreshing shows this change.
          boundary = !!module.isRefreshBoundary;
          if (boundary) FastRefreshLoader.RefreshRuntime.performReactRefresh();
          else FastRefreshLoader.performFullRefresh();
        } catch (error) {
          HMRModule.dependencies = kept;
          if (kept.modules[index]) kept.modules[index].additional_updaters = updaters;
          throw error;
        }
        this.timings.callbacks = performance.now() - callbacksStart;
        if (HotReload.VERBOSE) __hmrlog.debug("Ran callbacks", path, "in", formatDuration(this.timings.callbacks), "ms");
        this.timings.total = this.timings.import + this.timings.callbacks + this.timings.notify;
        return [module, this.timings];
      }
    };
    HotReload.VERBOSE = false;

    __HMRModule = HMRModule;
    __FastRefreshModule = FastRefreshModule;
    __HMRClient = HMRClient;
  } else {
    // Where there is no page (a worker): modules run and export as usual,
    // and nothing connects or reloads; the page's client hears which
    // modules run here, to reload the page when one is edited.
    var workerModules = null;
    __HMRModule = class HMRModule {
      constructor(id, file_path) {
        this.id = id;
        this.file_path = file_path;
        this.exports = {};
        this._load = function () {};
        if (!workerModules && typeof BroadcastChannel === "function") {
          workerModules = new BroadcastChannel(kWorkerModulesChannel);
          if (workerModules.unref) workerModules.unref();
        }
        // With when the worker started: the page can tell whether the
        // worker may have fetched a module before a change it heard of.
        if (workerModules) workerModules.postMessage({ id: id, started: performance.timeOrigin });
      }
      update() {}
      exportAll(object) {
        for (var key in object)
          Object.defineProperty(this.exports, key, { get: object[key], enumerable: true, configurable: true });
      }
    };
    __FastRefreshModule = class FastRefreshModule extends __HMRModule {
      static injectHook() {}
      $r_() {}
      $r() {}
    };
    __HMRClient = { activate() {} };
  }
