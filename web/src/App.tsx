export default function App() {
  return (
    <div className="app-container">
      <div className="app-header">Zarno</div>
    </div>
  );
}
