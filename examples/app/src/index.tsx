// The page: a heading and a counter, rendered into #root of public/index.html.
import { createRoot } from "react-dom/client";
import { Counter } from "./Counter";

function Page() {
  return (
    <main className="page">
      <h1>Qir example</h1>
      <Counter label="Clicks" start={0} />
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<Page />);
