// The page: greets a few visitors with the Welcome component.
import { createRoot } from "react-dom/client";
import { Welcome } from "./Welcome";
import { visitors } from "./greeting";
import "./styles.css";

function Page() {
  return (
    <main className="page">
      <h1>Qir example</h1>
      {visitors.map((v) => (
        <Welcome key={v.name} visitor={v} />
      ))}
    </main>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Page />);
