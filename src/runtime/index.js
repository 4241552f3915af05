var QIR_RUNTIME = (() => {
  var __defProp = Object.defineProperty;
  var __hasOwnProp = Object.prototype.hasOwnProperty;
  var __export = (target, all) => {
    for (var name in all) __defProp(target, name, { get: all[name], enumerable: true });
  };

  // Getters, so that what is assigned further down is what is exported.
  var runtime = {};
  __export(runtime, {
    $$dv: () => $$dv,
    $$lzy: () => $$lzy,
    $$m: () => $$m,
    BuildError: () => BuildError,
    ImportKind: () => ImportKind,
    ResolveError: () => ResolveError,
    __QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED: () => __QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED,
    __FastRefreshModule: () => __FastRefreshModule,
    __HMRClient: () => __HMRClient,
    __HMRModule: () => __HMRModule,
    __commonJS: () => __commonJS,
    __export: () => __export,
    __markAsModule: () => __markAsModule,
    __name: () => __name,
    __reExport: () => __reExport,
    __require: () => __require,
    __toModule: () => __toModule,
  });
