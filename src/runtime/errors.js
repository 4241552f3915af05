
  var ImportKind = {};
  ["entry_point", "stmt", "require", "dynamic", "require_resolve", "at", "at_conditional", "url"].forEach(
    (name, value) => {
      ImportKind[(ImportKind[name] = value)] = name;
    },
  );

  var BuildError = class BuildError extends Error {
    constructor(data) {
      super(data.message);
      this.name = data.name;
      this.data = data;
    }
    get position() {
      return this.data.position;
    }
    get [Symbol.toStringTag]() {
      return `${this.name}: ${this.message}`;
    }
  };

  var ResolveError = class ResolveError extends BuildError {
    get importKind() {
      return this.data.importKind;
    }
    get specifier() {
      return this.data.specifier || "";
    }
  };
